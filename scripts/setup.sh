#!/usr/bin/env bash
# Installs, with apt-get, whatever the builds and tests need and this Debian machine lacks: every
# package that scripts/run.sh and scripts/test.sh use is listed here (recommended packages are not
# installed, so the ones needed are named, xauth for xvfb-run among them). As root it installs
# them; otherwise through sudo where there is one; else it prints the command for root to run and
# stops.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  # A compiler cache: the maker's copy of the tree and later runs rebuild only what changed.
  ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb xauth x11-apps imagemagick xdotool
  # The offer box's scripts under Wine (tests/e2e/languages.sh), which Wine finds through
  # fontconfig and links for the user's locale: DejaVu and Noto's core faces (Latin, Greek,
  # Cyrillic, Hebrew, Arabic), Noto's CJK faces for Japanese; the locales package's sources, from
  # which the rows make the Unix locales that Wine takes the user's language from.
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk locales
  libcurl4-openssl-dev
  # OpenSSL for the native signature check and the signing tools; GnuTLS, which Wine's CNG
  # (bcrypt) verifies signatures with, is only a recommendation of Wine's package.
  libssl-dev libgnutls30
  util-linux iproute2 file python3
  php-cli openssl osslsigncode
  # The web servers the update server's tests run it under (each started by its test, inside the
  # network sandbox, with a config of its own; lighttpd with its TLS module), Caddy for the
  # pre-signed answers over HTTPS, and wrk for scripts/bench-server.sh.
  apache2 libapache2-mod-php php-fpm nginx lighttpd lighttpd-mod-openssl php-cgi caddy wrk
  # A real HTTP proxy for the proxy cases (the program only, without its system service).
  tinyproxy-bin
  # cnu-stats: zlib for the web servers' gzip-rotated access logs; headless Chromium, which
  # renders its report for the browser row's screenshot.
  zlib1g-dev chromium
  # The emulated 32-bit machine that runs the shipped win32 launcher (scripts/i686-machine): the
  # emulator, and mkfs.ext4 for its disk. Its own i386 packages are unpacked into its image, never
  # installed on this machine. fakeroot, so that a normal user's build gives the image's files
  # their packages' owners (root's, setuid bits and all) as root's build does.
  qemu-system-x86 e2fsprogs fakeroot
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

install="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" = 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  cat >&2 <<MSG
setup: these Debian packages are missing: ${missing[*]}
setup: installing them needs root, and there is no sudo here. As root, run:

    apt-get update && $install

then run this command again.
MSG
  exit 1
fi
echo "setup: installing ${missing[*]}"
# Debian's web server packages start their daemon when installed (apache2, nginx, php-fpm,
# lighttpd on port 80 for the whole machine); the tests start their own. A policy-rc.d that
# refuses every start (status 101) keeps the install from starting any, and is removed after it;
# one already there (as in many containers) is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# made by scripts/setup.sh for the length of its install: start nothing\nexit 101\n' |
    "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 0755 "$policy"
  own_policy=1
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive $install -qq >/dev/null
if ((own_policy)); then
  "${sudo[@]}" rm -f "$policy"
  trap - EXIT
fi
# Nor at the next boot: the services of the web servers installed just now are disabled where
# systemd runs the machine (a web server the machine had before is left alone).
if [ -d /run/systemd/system ]; then
  for pair in apache2:apache2 nginx:nginx lighttpd:lighttpd php-fpm:php8.2-fpm caddy:caddy; do
    case " ${missing[*]} " in
      *" ${pair%%:*} "*) "${sudo[@]}" systemctl disable --now "${pair#*:}" >/dev/null 2>&1 || true ;;
    esac
  done
fi
