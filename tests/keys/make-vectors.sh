#!/bin/bash
# Writes tests/component/SignatureVectors.h: answers signed once with the test keys by cnu-sign.
# Run once and commit the result (ECDSA signatures differ at every run; the tests need only
# signatures that verify). The valid ones expire at 2100-01-01 00:00:00 UTC; the expired one was
# valid for no time at all, so it is in the past for every later run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sign=${1:-$root/build/native/tools/cnu-sign/cnu-sign}
keys=$root/tests/keys
url='http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0'
https_url='https://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0'
until=4102444800
target='https://korvan.example/download'

# The validity that makes the expiry exactly $until; retried if the second turns meanwhile.
signed_until() {
    local out
    while :; do
        out=$("$sign" "$1" "${for_url:-$url}" $((until - $(date +%s))) "${@:2}")
        [[ $(cut -d'~' -f5 <<<"$out") == "$until" ]] && break
    done
    printf '%s' "$out"
}

# NAME ANSWER: a C++ constant, the signature's two halves on lines of their own.
literal() {
    local sig=${2##*~}
    printf 'inline const char* const %s =\n    "%s"\n    "%s"\n    "%s";' \
        "$1" "${2%~*}~" "${sig:0:64}" "${sig:64}"
}

yes_no=$(signed_until "$keys/test-p256.pem" OK "$target" 'Korvan 1.1 is out. Download it now?' MB_YESNO)
info=$(signed_until "$keys/test-p256.pem" OK "$target" 'Korvan 1.1 is out.' INFO)
other=$(signed_until "$keys/other-p256.pem" OK "$target" 'Korvan 1.1 is out. Download it now?' MB_YESNO)
https_yes_no=$(for_url=$https_url signed_until "$keys/test-p256.pem" OK "$target" 'Korvan 1.1 is out. Download it now?' MB_YESNO)
expired=$("$sign" "$keys/test-p256.pem" "$url" 0 OK "$target" 'Korvan 1.1 is out. Download it now?' MB_YESNO)

cat >"$root/tests/component/SignatureVectors.h" <<END
#pragma once
// Generated once by tests/keys/make-vectors.sh with cnu-sign and the test keys; committed.

namespace Vectors {

// tests/keys/test-p256.pem and tests/keys/other-p256.pem.
inline const char* const TestKey =
    "a7df29cb9c869ddf52d6778f86f43dfb4ab00376d0214bb8edfa663311ff4f94"
    "8b6ab98508b7fe78520a76ba386bff7090a5d58e21aaf65d135a933aac730b51";
inline const char* const OtherKey =
    "3abaff896a1ce3e3f5569c84b054ae996b439f66ac072516c8de141c6d8f9b6c"
    "1bf275603f30509a410d9b0f7717fde31f53db0fe382d0378115b0a1d5bc4f70";

// All signed for this query.
inline const char* const URL =
    "$url";

$(literal YesNo "$yes_no")
$(literal Information "$info")
$(literal ByOtherKey "$other")
$(literal Expired "$expired")

// YesNo's fields signed for the same query over HTTPS.
inline const char* const HttpsURL =
    "$https_url";
$(literal HttpsYesNo "$https_yes_no")

// Not a point of P-256, and a signature over URL and YesNo's fields that a verifier without the
// key's on-curve check accepts (tests/keys/make-off-curve.py says why).
$(python3 "$keys/make-off-curve.py")

} // namespace Vectors
END
