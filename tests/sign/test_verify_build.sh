#!/usr/bin/env bash
# scripts/verify-build.sh against files signed with a throw-away certificate:
#   test_verify_build.sh CLONE [EXE]
# CLONE is a fresh clone in which `scripts/verify-build.sh --keep CLONE` built the win32 launcher
# (scripts/test.sh makes it once, in the stage before this one); every case here compares with
# that build (--built CLONE), so the launcher is not built again. EXE, the file that gets signed,
# is this checkout's build/win32/launcher.exe unless given.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
verify=$repo/scripts/verify-build.sh
(($# >= 1)) || { echo "usage: test_verify_build.sh CLONE [EXE]" >&2; exit 2; }
clone=$(cd "$1" && pwd)
exe=${2:-$repo/build/win32/launcher.exe}
[ -f "$exe" ] || { echo "no $exe: build the win32 preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() { # name, then a command that must succeed
  local name=$1; shift
  if "$@" >"$work/out" 2>&1; then echo "ok   $name"; else echo "FAIL $name"; sed 's/^/     /' "$work/out"; failures=$((failures + 1)); fi
}
status() { # expected status, then a command whose output goes to the file "said"
  local expected=$1 rc=0; shift
  "$@" >said 2>&1 || rc=$?
  cat said
  ((rc == expected)) || { echo "status $rc, expected $expected"; return 1; }
}
said() { grep -q -- "$1" said; }
sign() { bash "$repo/scripts/sign-exe.sh" --exe "$work/$1" maker.pem maker.key; }
poke() { # file offset: adds one to the byte at offset
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
pe_offset() { # file: the offset of the PE signature
  od -An -tu4 -j 60 -N4 "$1" | tr -d ' '
}
grow_table() { # file bytes [entry]: appends that many bytes inside the certificate table,
               # growing its size in the data directory and its entry's dwLength to match, as a
               # payload hidden there is made (the signed digest covers none of it); with
               # "entry", a copy of the table's entry instead, dwLength left as it is
  python3 - "$1" "$2" "${3:-}" <<'PY'
import struct, sys
path, grow, entry = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "entry"
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
directory = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96) + 4 * 8
start, size = struct.unpack_from("<II", data, directory)
assert start + size == len(data) and struct.unpack_from("<I", data, start)[0] == size
if entry:
    grow = size
    data += data[start:start + size]
else:
    struct.pack_into("<I", data, start, size + grow)
    data += (b"PAYLOAD!" * grow)[:grow]
struct.pack_into("<I", data, directory + 4, size + grow)
open(path, "wb").write(data)
PY
}
poke_padding() { # file: sets the last byte of the zero padding that rounds the table's PKCS#7
                 # signature up to 8 bytes to 1 (the signed digest covers none of it); fails
                 # when this signature needs no padding
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
directory = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96) + 4 * 8
start, size = struct.unpack_from("<II", data, directory)
pkcs7 = start + 8
assert data[pkcs7] == 0x30 and data[pkcs7 + 1] & 0x80
count = data[pkcs7 + 1] & 0x7F
der = 2 + count + int.from_bytes(data[pkcs7 + 2:pkcs7 + 2 + count], "big")
if der % 8 == 0:
    sys.exit(1)
data[pkcs7 + (der + 7) // 8 * 8 - 1] = 1
open(path, "wb").write(data)
PY
}

source "$repo/tests/sign/throwaway-ca.sh"
make_throwaway_ca
echo "checking copies of $exe against the build in $clone"

cp "$exe" signed.exe
check "sign-exe signs a copy of the build" sign signed.exe
check "  and it verifies against the throw-away CA" osslsigncode verify -in signed.exe -CAfile ca.pem
check "removing the signature gives back the build byte for byte" \
  eval 'osslsigncode remove-signature -in signed.exe -out removed.exe && cmp removed.exe "$exe"'

check "the signed build is identical: status 0" status 0 bash "$verify" --built "$clone" signed.exe
check "  and it says so, naming the commit" \
  said "IDENTICAL: .*signed.exe is exactly the win32 launcher of \(commit\|the working tree .* (HEAD\) [0-9a-f]\{40\}"
check "  and it names the toolchain's versions" said "binutils-mingw-w64-i686 *[0-9]"
check "  after taking off the signature" said "compared without its Authenticode signature"
check "the unsigned build is identical too" status 0 bash "$verify" --built "$clone" "$exe"
check "  compared as it is" said "not signed, compared as it is"

# A changed instruction: one byte in the middle of .text, changed before signing.
read -r size offset < <(x86_64-w64-mingw32-objdump -h "$exe" | awk '$2 == ".text" { print $3, $6; exit }')
text=$((0x$offset + 0x$size / 2))
cp "$exe" code.exe
poke code.exe "$text"
check "a build with one byte of code changed, then signed, differs: status 1" \
  eval 'sign code.exe && status 1 bash "$verify" --built "$clone" code.exe'
check "  and it says where: one byte, in .text" said "section .text: 1 byte, first at $(printf '%#x' "$text")"
check "  and how many bytes differ in all" said "^  [1-9][0-9]* of [0-9]* bytes differ"
# A link time in the header, as a build without --no-insert-timestamp has: the checksum follows.
cp "$exe" stamped.exe
poke stamped.exe $(($(pe_offset "$exe") + 8))
check "a build with a link time differs: status 1" \
  eval 'sign stamped.exe && status 1 bash "$verify" --built "$clone" stamped.exe'
check "  in the COFF header's TimeDateStamp first" said "first difference at offset .*, in COFF header, TimeDateStamp"
# A byte changed after signing: the signature no longer holds, and the file is not the build.
cp signed.exe tampered.exe
poke tampered.exe "$text"
check "a signed file changed afterwards differs: status 1" status 1 bash "$verify" --built "$clone" tampered.exe
check "  in .text" said "section .text: 1 byte"
# Bytes the signature does not cover, dropped with it when it is removed: padded into the
# certificate table (Windows without EnableCertPaddingCheck still accepts the signature), or
# appended after the table.
cp signed.exe padded.exe
grow_table padded.exe 4096
check "a signed file with bytes padded into its certificate table still verifies" \
  osslsigncode verify -in padded.exe -CAfile ca.pem
check "  but differs: status 1" \
  status 1 bash "$verify" --built "$clone" padded.exe
check "  and it says where: inside the table's entry, after the signature" \
  said "certificate table, inside its entry after the PKCS#7 signature: 4096 bytes, first at"
# The same, as little as the padding's own room could hold: 8 bytes of slack in the entry.
cp signed.exe slack.exe
grow_table slack.exe 8
check "a signed file with 8 bytes of slack in its certificate table's entry differs: status 1" \
  status 1 bash "$verify" --built "$clone" slack.exe
check "  and it says where: inside the entry, 8 bytes" \
  said "certificate table, inside its entry after the PKCS#7 signature: 8 bytes, first at"
# A byte in the signature's own padding (a P-256 signature's length varies: signed again until
# this one has padding).
for _ in $(seq 1 16); do
  cp "$exe" padding.exe
  sign padding.exe >/dev/null 2>&1 && poke_padding padding.exe && break
done
check "a signed file with a non-zero byte in its signature's padding differs: status 1" \
  status 1 bash "$verify" --built "$clone" padding.exe
check "  and it says where: the padding" \
  said "certificate table, the padding after the PKCS#7 signature at .*: not zero"
cp signed.exe two-entries.exe
grow_table two-entries.exe 0 entry
check "a signed file with a second entry in its certificate table differs: status 1" \
  status 1 bash "$verify" --built "$clone" two-entries.exe
check "  and it says where: after the first entry" said "certificate table, after its first entry: "
cp signed.exe appended.exe
head -c 100 /dev/zero >>appended.exe
check "a signed file with bytes after its certificate table differs: status 1" \
  status 1 bash "$verify" --built "$clone" appended.exe
check "  and it says where: after the table" said "after the certificate table: 100 bytes, first at"
check "a file that is no program differs: status 1" status 1 bash "$verify" --built "$clone" ca.pem

check "no arguments: usage, status 2" status 2 bash "$verify"
check "a missing file: status 2" status 2 bash "$verify" --built "$clone" no-such.exe
check "a folder without a build: status 2" status 2 bash "$verify" --built "$work" signed.exe
check "an unknown commit: status 2" status 2 bash "$verify" --commit no-such-commit signed.exe
check "--keep and --built together: usage, status 2" status 2 bash "$verify" --keep x --built "$clone" signed.exe

((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "all passed"
