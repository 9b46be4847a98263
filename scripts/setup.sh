#!/usr/bin/env bash
# Installs, with apt-get, whatever the builds and tests need and this Debian machine lacks.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb x11-apps imagemagick xdotool
  libcurl4-openssl-dev
  # OpenSSL for the native signature check and the signing tools; GnuTLS, which Wine's CNG
  # (bcrypt) verifies signatures with, is only a recommendation of Wine's package.
  libssl-dev libgnutls30
  util-linux iproute2 file python3
  php-cli openssl osslsigncode
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
