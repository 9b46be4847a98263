#!/usr/bin/env bash
# scripts/sign-exe.sh against a throw-away code-signing certificate made here with openssl:
#   test_sign_exe.sh EXE...
# Signs a copy of the first EXE that exists (the win32 product, or else the win64 one); with none
# built, a tiny program compiled here with mingw-w64. Every signature is checked with
# osslsigncode verify, trusting only the throw-away CA. Exit status 77: nothing to sign.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
sign=$repo/scripts/sign-exe.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() { # name, then a command that must succeed
  local name=$1; shift
  if "$@" >"$work/out" 2>&1; then echo "ok   $name"; else echo "FAIL $name"; sed 's/^/     /' "$work/out"; failures=$((failures + 1)); fi
}
not() { ! "$@"; }
verify() { # file ca
  osslsigncode verify -in "$1" -CAfile "$2" >"$1.verify" 2>&1
}

exe=
for candidate in "$@"; do
  [ -f "$candidate" ] && { exe=$candidate; break; }
done
if [ -z "$exe" ]; then
  command -v x86_64-w64-mingw32-gcc >/dev/null || { echo "no Windows program to sign"; exit 77; }
  printf 'int main(void) { return 0; }\n' >tiny.c
  x86_64-w64-mingw32-gcc -O2 -s -o tiny.exe tiny.c
  exe=$work/tiny.exe
fi
echo "signing copies of $exe"
cp "$exe" unsigned.exe

# The throw-away CA and a code-signing certificate it issued.
source "$repo/tests/sign/throwaway-ca.sh"
make_throwaway_ca
quiet() { "$@" >/dev/null 2>&1; }
echo secret >pass.txt
quiet openssl pkey -in maker.key -aes256 -passout file:pass.txt -out maker-encrypted.key

cp unsigned.exe signed.exe
chmod 0751 signed.exe
check "sign-exe signs" bash "$sign" --exe "$work/signed.exe" --name "Korvan Test" maker.pem maker.key
check "the signed copy verifies against the CA" verify signed.exe ca.pem
check "the signature names the signer" grep -q 'Subject: /CN=Korvan Test Maker' signed.exe.verify
check "  and the description" grep -q 'Text description: Korvan Test' signed.exe.verify
check "no time stamp unless asked for" grep -q 'Timestamp is not available' signed.exe.verify
check "the file keeps its mode" test "$(stat -c %a signed.exe)" = 751
check "nothing left beside the file" test -z "$(find . -name '.sign-exe.*')"

check "the unsigned file fails verification" not verify unsigned.exe ca.pem
check "another CA does not trust the signature" not verify signed.exe other-ca.pem
cp signed.exe tampered.exe
size=$(stat -c %s tampered.exe)
byte=$(od -An -tu1 -j $((size / 2)) -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of=tampered.exe bs=1 seek=$((size / 2)) conv=notrunc status=none
check "a byte changed after signing fails verification" not verify tampered.exe ca.pem

cp signed.exe resigned.exe
check "an existing signature is replaced" bash "$sign" --exe "$work/resigned.exe" maker.pem maker.key
check "  and the file still verifies, once" grep -q 'Number of verified signatures: 1' \
  <(osslsigncode verify -in resigned.exe -CAfile ca.pem 2>&1)

cp unsigned.exe pass.exe
check "an encrypted key with --pass-file" bash "$sign" --exe "$work/pass.exe" --pass-file pass.txt \
  maker.pem maker-encrypted.key
check "  verifies" verify pass.exe ca.pem

cp unsigned.exe kept.exe
check "a key that does not match the certificate is refused" \
  not bash "$sign" --exe "$work/kept.exe" maker.pem other-ca.key
check "  and the file is unchanged" cmp -s kept.exe unsigned.exe
check "  and nothing is left beside it" test -z "$(find . -name '.sign-exe.*')"
check "a wrong passphrase is refused" \
  not bash "$sign" --exe "$work/kept.exe" --pass-file maker.ext maker.pem maker-encrypted.key
check "  and the file is unchanged" cmp -s kept.exe unsigned.exe
check "a missing certificate is refused" not bash "$sign" --exe "$work/kept.exe" no-such.pem maker.key
check "a missing program is refused" not bash "$sign" --exe "$work/no-such.exe" maker.pem maker.key
check "no arguments: usage" not bash "$sign"

((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "all passed"
