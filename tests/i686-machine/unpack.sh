#!/usr/bin/env bash
# The 32-bit machine's image builder writes only into its image (scripts/i686-machine/root.sh):
#   unpack.sh ROW      ROW: package_link | image_write
# package_link: two packages made here, one with an absolute link to a folder, the next with a
#   file below that link, unpacked the way the guest is: the file lands in the image, at the
#   link's target read inside the image, and the host's folder the link names stays empty.
# image_write: the image's /etc an absolute link, and its hostname a link to a host file, as a
#   package could leave them; writing the image's /etc/hostname changes neither host file.
# The host paths the links name are in a temporary folder made here, never the host's own /etc.
# Exits 77 where dpkg-deb is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../scripts/i686-machine" && pwd)
command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
host=$tmp/host # stands for the host's own folders
mkdir -p "$host/certs" "$host/etc" "$tmp/root"
echo "the host's" >"$host/hostname"
fail() { echo "FAIL: $*"; exit 1; }

package() { # name, then the folder to pack
  mkdir -p "$2/DEBIAN"
  printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: test <t@t>\nDescription: test\n' \
    "$1" >"$2/DEBIAN/control"
  dpkg-deb --root-owner-group -Zgzip --build "$2" "$tmp/cache/korvan-i686/apt/archives/$1_1_all.deb" >/dev/null
}

case ${1:-} in
  package_link)
    mkdir -p "$tmp/cache/korvan-i686/apt/archives" "$tmp/a/usr/lib/korvan" "$tmp/b/usr/lib/korvan/certs"
    ln -s "$host/certs" "$tmp/a/usr/lib/korvan/certs"
    echo "the package's" >"$tmp/b/usr/lib/korvan/certs/test.pem"
    package korvan-link "$tmp/a"
    package korvan-below "$tmp/b"
    # Lines as the machine's resolve gives them: URI, file, size, checksum; the link's first.
    list=$(printf "'file:/a' korvan-link_1_all.deb 1 SHA256:0\n'file:/b' korvan-below_1_all.deb 1 SHA256:0")
    . "$here/root.sh"
    unpack "$tmp/cache/korvan-i686/apt/archives" "$list" "$tmp/root" || echo "unpack failed ($?)"
    ls -lR "$host" "$tmp/root/usr/lib/korvan" | sed 's/^/  /'
    [ -z "$(ls -A "$host/certs")" ] || fail "the package wrote into the host's $host/certs"
    [ -L "$tmp/root/usr/lib/korvan/certs" ] || fail "the package's link is not in the image"
    [ "$(cat "$tmp/root$host/certs/test.pem" 2>/dev/null)" = "the package's" ] ||
      fail "the package's file is not in the image below the link's target"
    ;;
  image_write)
    mkdir -p "$tmp/root/tmp"
    ln -s "$host/etc" "$tmp/root/etc"
    mkdir -p "$tmp/root$host/etc"
    ln -s "$host/hostname" "$tmp/root$host/etc/hostname"
    echo korvan-i686 | python3 "$here/image.py" "$tmp/root" write /etc/hostname
    [ "$(cat "$host/hostname")" = "the host's" ] || fail "the write changed the host's $host/hostname"
    [ -z "$(ls -A "$host/etc")" ] || fail "the write made a file in the host's $host/etc"
    [ "$(cat "$tmp/root$host/etc/hostname")" = korvan-i686 ] && [ ! -L "$tmp/root$host/etc/hostname" ] ||
      fail "the image's /etc/hostname is not the file written"
    ;;
  *) echo "usage: unpack.sh package_link|image_write"; exit 2 ;;
esac
echo PASS
