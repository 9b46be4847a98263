#!/usr/bin/env bash
# Checks that scripts/sandbox holds its programs in: made-up names do not resolve there, loopback
# works, a loopback server outside cannot be reached, and with --wine the same holds for Wine's
# sockets (made by a wineserver inside the sandbox). The programs run from a folder under /tmp,
# by their absolute paths, as a checkout under /tmp would have them; what they leave in the
# sandbox's TMPDIR is gone afterwards. Exits with 77 (skipped) where no sandbox can be made.
# usage: sandbox_check.sh FIXTURE_SERVER CNU_FETCH [CNU_FETCH_EXE]
set -euo pipefail
sandbox=$(cd "$(dirname "$0")/../.." && pwd)/scripts/sandbox
"$sandbox" --available || exit 77
work=$(mktemp -d /tmp/sandbox-check.XXXXXX)
outside=""
trap '[ -z "$outside" ] || kill "$outside" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$1" "$work/fixture_server"
cp "$2" "$work/cnu-fetch"
server=$work/fixture_server fetch=$work/cnu-fetch fetch_exe=""
if [ -n "${3:-}" ]; then
  cp "$3" "$work/cnu-fetch.exe"
  fetch_exe=$work/cnu-fetch.exe
fi
failed=0
check() { # name expected actual
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; failed=1; fi
}

# A server outside the sandbox, on the host's loopback.
"$server" "$work/outside.port" 120 &
outside=$!
for _ in $(seq 1 50); do [ -s "$work/outside.port" ] && break; sleep 0.1; done
port=$(cat "$work/outside.port")
check "outside server reachable from outside" reached "$("$fetch" "http://127.0.0.1:$port/" 2>/dev/null)"

inside() { # runner...: starts a server inside the sandbox, then fetches from it and from outside
  "$sandbox" "$@" -- bash -c '
    "$1" "$TMPDIR/inside.port" 60 &
    for _ in $(seq 1 50); do [ -s "$TMPDIR/inside.port" ] && break; sleep 0.1; done
    shift; outside=$1; shift
    echo "$("$@" "http://127.0.0.1:$(cat "$TMPDIR/inside.port")/" 2>/dev/null)"
    echo "$("$@" "http://127.0.0.1:$outside/" 2>/dev/null)"
    echo "$("$@" "http://nonexistent.korvan.example/" 2>/dev/null)"
    echo "$TMPDIR/inside.port"
  ' _ "$server" "$port" "${runner[@]}" </dev/null
}

runner=("$fetch")
mapfile -t got < <(inside)
check "native: loopback server inside" reached "${got[0]:-}"
check "native: loopback server outside" NO "${got[1]:-}"
check "native: made-up name" NO "${got[2]:-}"
check "native: private TMPDIR gone afterwards" gone "$([ -n "${got[3]:-}" ] && [ ! -e "${got[3]}" ] && echo gone)"

if [ -n "$fetch_exe" ]; then
  runner=(wine "$fetch_exe")
  mapfile -t got < <(inside --wine)
  check "wine: loopback server inside" reached "${got[0]:-}"
  check "wine: loopback server outside" NO "${got[1]:-}"
  check "wine: made-up name" NO "${got[2]:-}"
fi
exit "$failed"
