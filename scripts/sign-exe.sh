#!/usr/bin/env bash
# scripts/sign-exe.sh [OPTIONS] CERT KEY
#
# Signs the product, build/win32/launcher.exe, with Authenticode (osslsigncode), so that Windows
# names the maker as its publisher. CERT is the code-signing certificate in PEM or DER, followed in
# the same file by any intermediate certificates; KEY is its private key (PEM or DER).
#   --exe FILE           sign FILE instead of build/win32/launcher.exe
#   --pass-file FILE     the key's passphrase, first line of FILE (never on the command line)
#   --timestamp URL      have the signature countersigned by this RFC 3161 time-stamping server,
#                        so it stays valid after the certificate expires (reaches the network;
#                        without this option nothing is sent anywhere)
#   --name TEXT          the description Windows shows for the signed program (default "Korvan")
#   --url URL            the maker's web address, shown with the signature
# The file is replaced only once a whole signed copy exists beside it; on any failure it stays
# as it was. An existing signature is replaced.
set -euo pipefail

usage() {
  echo "usage: scripts/sign-exe.sh [--exe FILE] [--pass-file FILE] [--timestamp URL] [--name TEXT] [--url URL] CERT KEY" >&2
  exit 2
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=$repo/build/win32/launcher.exe
name=Korvan
options=()
while (($#)); do
  case $1 in
    --exe|--pass-file|--timestamp|--name|--url) (($# >= 2)) || usage ;;&
    --exe) exe=$2; shift 2 ;;
    --pass-file) options+=(-readpass "$2"); shift 2 ;;
    --timestamp) options+=(-ts "$2"); shift 2 ;;
    --name) name=$2; shift 2 ;;
    --url) options+=(-i "$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# == 2)) || usage
cert=$1
key=$2

command -v osslsigncode >/dev/null || { echo "sign-exe: osslsigncode is not installed" >&2; exit 1; }
for f in "$cert" "$key"; do
  [ -f "$f" ] && [ -r "$f" ] || { echo "sign-exe: cannot read $f" >&2; exit 1; }
done
[ -f "$exe" ] || { echo "sign-exe: no $exe (build it first: cmake --preset win32 && cmake --build --preset win32)" >&2; exit 1; }

# The signed copy is made in a folder beside the file, so that the final rename stays on one file
# system and replaces the file in one step.
work=$(mktemp -d "$(dirname "$exe")/.sign-exe.XXXXXX")
trap 'rm -rf "$work"' EXIT
signed=$work/$(basename "$exe")
if ! osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "$name" "${options[@]}" \
     -in "$exe" -out "$signed" >"$work/log" 2>&1; then
  cat "$work/log" >&2
  echo "sign-exe: signing failed; $exe is unchanged" >&2
  exit 1
fi
chmod --reference="$exe" "$signed"
mv -f "$signed" "$exe"
echo "sign-exe: signed $exe"
