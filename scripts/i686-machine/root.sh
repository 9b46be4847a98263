# Sourced by machine: the guest's root folder from the downloaded packages (unpack), and what
# their maintainer scripts would have done that the guest needs (configure). Part of the cache key.

unpack() { # apt.conf list root
  local archives=$cache_root/apt/archives root=$3
  # The merged /usr of Debian 12.
  mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib"
  for d in bin sbin lib; do ln -s "usr/$d" "$root/$d"; done
  printf '%s\n' "$2" | awk '{print $2}' | sed "s|^|$archives/|" |
    xargs -P 3 -I{} sh -c 'dpkg-deb --fsys-tarfile "$1" | tar -x --keep-directory-symlink -C "$2"' - {} "$root"
}

configure() { # root
  local root=$1
  # What base-passwd's and the alternatives' maintainer scripts would make.
  cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
  cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
  printf 'root::1::::::\n' >"$root/etc/shadow"
  echo korvan-i686 >"$root/etc/hostname"
  printf '127.0.0.1 localhost\n127.0.1.1 korvan-i686\n::1 localhost\n' >"$root/etc/hosts"
  # Names from the hosts file only: the guest has no name server.
  printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files\n' >"$root/etc/nsswitch.conf"
  : >"$root/etc/resolv.conf"
  local f
  for f in "$root"/usr/bin/*-stable; do ln -sf "$(basename "$f")" "${f%-stable}"; done
  for f in "$root"/usr/bin/*-im6.q16; do ln -sf "$(basename "$f")" "${f%-im6.q16}"; done
  ln -sf php8.2 "$root/usr/bin/php"
  ln -sf mawk "$root/usr/bin/awk"
  # libwine's: zlib1.dll from the MinGW build of zlib, marked as one of Wine's own DLLs.
  local in=$root/usr/i686-w64-mingw32/lib/zlib1.dll out=$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
  { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$out"
  # What the guest does not need: documentation, translations, and every module but the few
  # mounts need (the initramfs loads those; overlay is loaded for each row's Wine prefix).
  rm -rf "$root"/usr/share/{doc,man,info,locale,help} "$root"/var/cache/apt "$root"/var/lib/apt
  local kdir
  kdir=$(ls -d "$root/lib/modules/"*)
  python3 "$here/mkcpio.py" --keep-modules "$root" "$(basename "$kdir")"
  install -m 0755 "$here/guest-init" "$root/sbin/korvan-init"
}

