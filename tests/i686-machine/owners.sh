#!/usr/bin/env bash
# The guest's disk holds its files with the owners and modes of their packages whoever makes it
# (scripts/i686-machine/make-disk): a normal user's disk is root's. Run as root, the test makes
# the disk as an unprivileged user (uid 65534) and as root; run as a normal user, as that user.
# Packages made here hold what the guest's own do that a build could lose: a setuid program of
# root's (as /usr/bin/mount), a setgid one of group tty with a hard link to it, a folder of group
# mail with its setgid bit, a folder and a file of another user, a sticky folder, a file that
# only its group may read, a link. Every one of them, and the folders and links the unpacking
# makes itself, must be in the disk as its package says (read with debugfs, the owners the guest
# will see). Exits 77 where a tool is missing.
set -euo pipefail
src=$(cd "$(dirname "$0")/../../scripts" && pwd)
. "$src/lib/find_program.sh"
for tool in dpkg-deb fakeroot debugfs mkfs.ext4; do
  find_program "$tool" >/dev/null 2>&1 || { echo "SKIP: no $tool"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 0711 "$tmp"
fail() { echo "FAIL: $*"; exit 1; }

# The builder's scripts where the unprivileged user can read them (a checkout under /root is not).
mkdir -p "$tmp/scripts"
cp -r "$src/i686-machine" "$src/lib" "$tmp/scripts/"
chmod -R a+rX "$tmp/scripts"

# The packages, each file given its owner in a fakeroot session of its own (as a package's
# build does).
mkdir -p "$tmp/archives"
fakeroot -- bash -euo pipefail -c '
  p=$1/p1
  mkdir -p "$p/DEBIAN" "$p/usr/bin" "$p/var/mail" "$p/var/spool/korvan" "$p/var/tmp"
  printf "\177ELF" >"$p/usr/bin/korvan-mount"
  printf "\177ELF" >"$p/usr/bin/korvan-wall"
  ln "$p/usr/bin/korvan-wall" "$p/usr/bin/korvan-bsd-write"
  ln -s korvan-mount "$p/usr/bin/korvan-umount"
  echo queued >"$p/var/spool/korvan/job"
  chown -R 0:0 "$p"
  chmod 4755 "$p/usr/bin/korvan-mount"
  chown 0:5 "$p/usr/bin/korvan-wall"; chmod 2755 "$p/usr/bin/korvan-wall"
  chown 0:8 "$p/var/mail"; chmod 2775 "$p/var/mail"
  chown -R 1:1 "$p/var/spool/korvan"; chmod 0700 "$p/var/spool/korvan"; chmod 0600 "$p/var/spool/korvan/job"
  chmod 1777 "$p/var/tmp"
  p=$1/p2
  mkdir -p "$p/DEBIAN" "$p/etc"
  echo "root:*:1::::::" >"$p/etc/korvan-shadow"
  chown -R 0:0 "$p"
  chown 0:42 "$p/etc/korvan-shadow"; chmod 0640 "$p/etc/korvan-shadow"
  for n in 1 2; do
    printf "Package: korvan-p%s\nVersion: 1\nArchitecture: all\nMaintainer: test <t@t>\nDescription: test\n" \
      $n >"$1/p$n/DEBIAN/control"
    dpkg-deb -Zgzip --build "$1/p$n" "$1/archives/korvan-p${n}_1_all.deb" >/dev/null
  done
' _ "$tmp"
printf "'file:/p1' korvan-p1_1_all.deb 1 SHA256:0\n'file:/p2' korvan-p2_1_all.deb 1 SHA256:0\n" \
  >"$tmp/packages.list"

# What the disk must hold: each package member's owner, group and mode (the file type's bits
# too), and what unpacking makes itself, the merged /usr's folders and links, root's.
expected() {
  python3 -c '
import subprocess, sys, tarfile
kind = {tarfile.DIRTYPE: 0o040000, tarfile.SYMTYPE: 0o120000}
for deb in sys.argv[1:]:
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE, check=True)
    with tarfile.open(fileobj=__import__("io").BytesIO(tar.stdout)) as t:
        for m in t:
            path = "/" + m.name.lstrip("./")
            if path != "/":
                bits = kind.get(m.type, 0o100000) | (0o777 if m.issym() else m.mode)
                print(path, m.uid, m.gid, "%o" % bits)' "$tmp/archives"/*.deb
  printf '%s 0 0 40755\n' /usr /usr/bin /usr/sbin /usr/lib
  printf '%s 0 0 120777\n' /bin /sbin /lib
}
expected | sort -u >"$tmp/expected"

# The disk's owner, group and mode of each path expected, as debugfs reads them from the image.
listing() { # image
  awk '{print "stat " $1}' "$tmp/expected" |
    "$(find_program debugfs)" -f - "$1" 2>/dev/null | python3 -c '
import re, sys
paths = [l.split()[0] for l in open(sys.argv[1])]
stats = re.split(r"^debugfs: stat ", sys.stdin.read(), flags=re.M)[1:]
for path, st in zip(paths, stats):
    m = re.search(r"Type: (\w+)\s+Mode:\s+(\d+).*?User:\s+(\d+)\s+Group:\s+(\d+)", st, re.S)
    if not m:
        print(path, "missing")
        continue
    kind = {"directory": 0o040000, "symlink": 0o120000}.get(m.group(1), 0o100000)
    print(path, m.group(3), m.group(4), "%o" % (kind | int(m.group(2), 8)))' "$tmp/expected"
}

make_disk() { # name, uid, then the command prefix that runs it as that user
  local name=$1 uid=$2 work=$tmp/disk-$2
  shift 2
  mkdir -m 0700 "$work"
  chown "$uid:$uid" "$work"
  "$@" bash "$tmp/scripts/i686-machine/make-disk" "$tmp/archives" "$tmp/packages.list" "$work" \
    unpack disk >"$work.steps" || fail "make-disk failed as $name"
  listing "$work/root.img" >"$work.listing"
  if ! diff -u "$tmp/expected" "$work.listing"; then
    fail "the disk made as $name holds files not owned as their packages say (- package, + disk)"
  fi
  echo "the disk made as $name ($(tr '\n' ' ' <"$work.steps")s): $(wc -l <"$work.listing") paths owned" \
    "as their packages say"
}

if [ "$(id -u)" = 0 ]; then
  make_disk "uid 65534" 65534 setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp"
  make_disk root 0
else
  make_disk "uid $(id -u)" "$(id -u)"
fi
echo PASS
