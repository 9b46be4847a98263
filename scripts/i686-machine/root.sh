# Sourced by make-disk: the guest's root folder from the downloaded packages (unpack), and what
# their maintainer scripts would have done that the guest needs (configure). Part of the cache key.
# Every write into the root goes through image.py, which reads each path with the root as "/"
# and follows no link with the last part of what it writes: the packages hold absolute links
# (/usr/lib/ssl/certs -> /etc/ssl/certs), which the host's tar or a `>` would follow into the
# host's own /etc, as root in CI.

# Debian's own Python (python3 of setup.sh's list), not whatever PATH finds first: a version
# manager's shim there (pyenv's) costs a second or more a start on a loaded machine, and the
# builder starts Python some twenty times.
python=/usr/bin/python3
image() { "$python" "$here/image.py" "$root" "$@"; }

unpack() { # archives list root
  local archives=$1 root=$3
  # The merged /usr of Debian 12.
  mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib"
  for d in bin sbin lib; do ln -s "usr/$d" "$root/$d"; done
  # One package after another, in the resolved list's order (a link one makes is there for the
  # next one's files).
  image unpack $(printf '%s\n' "$2" | awk '{print $2}' | sed "s|^|$archives/|")
}

configure() { # root
  local root=$1
  # What base-passwd's and the alternatives' maintainer scripts would make.
  image copy "$(image resolve /usr/share/base-passwd/passwd.master)" /etc/passwd
  image copy "$(image resolve /usr/share/base-passwd/group.master)" /etc/group
  printf 'root::1::::::\n' | image write /etc/shadow
  echo korvan-i686 | image write /etc/hostname
  printf '127.0.0.1 localhost\n127.0.1.1 korvan-i686\n::1 localhost\n' | image write /etc/hosts
  # Names from the hosts file only: the guest has no name server.
  printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files\n' | image write /etc/nsswitch.conf
  image write /etc/resolv.conf </dev/null
  local f bin
  bin=$(image resolve /usr/bin)
  local links=(php8.2 /usr/bin/php mawk /usr/bin/awk)
  for f in "$bin"/*-stable; do links+=("$(basename "$f")" "/usr/bin/$(basename "${f%-stable}")"); done
  for f in "$bin"/*-im6.q16; do links+=("$(basename "$f")" "/usr/bin/$(basename "${f%-im6.q16}")"); done
  image link "${links[@]}"
  # libwine's: zlib1.dll from the MinGW build of zlib, marked as one of Wine's own DLLs.
  local in
  in=$(image resolve /usr/i686-w64-mingw32/lib/zlib1.dll)
  { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } |
    image write /usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
  # What the guest does not need: documentation, translations, and every module but the few
  # mounts need (the initramfs loads those; overlay is loaded for each row's Wine prefix).
  image remove /usr/share/{doc,man,info,locale,help} /var/cache/apt /var/lib/apt
  local kdir
  kdir=$(ls -d "$(image resolve /lib/modules)"/*)
  "$python" "$here/mkcpio.py" --keep-modules "$root" "$(basename "$kdir")"
  image copy "$here/guest-init" /sbin/korvan-init 0755
}
