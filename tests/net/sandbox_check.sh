#!/usr/bin/env bash
# Checks that scripts/sandbox holds its programs in: made-up names do not resolve there, loopback
# works, a loopback server outside cannot be reached, and with --wine the same holds for Wine's
# sockets (made by a wineserver inside the sandbox).
# usage: sandbox_check.sh FIXTURE_SERVER CNU_FETCH [CNU_FETCH_EXE]
set -euo pipefail
server=$1 fetch=$2 fetch_exe=${3:-}
sandbox=$(cd "$(dirname "$0")/../.." && pwd)/scripts/sandbox
work=$(mktemp -d "${TMPDIR:-/tmp}/sandbox-check.XXXXXX")
trap 'kill "$outside" 2>/dev/null || true; rm -rf "$work"' EXIT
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
    "$1" /tmp/inside.port 60 & for _ in $(seq 1 50); do [ -s /tmp/inside.port ] && break; sleep 0.1; done
    shift; outside=$1; shift
    echo "$("$@" "http://127.0.0.1:$(cat /tmp/inside.port)/" 2>/dev/null)"
    echo "$("$@" "http://127.0.0.1:$outside/" 2>/dev/null)"
    echo "$("$@" "http://nonexistent.korvan.example/" 2>/dev/null)"
  ' _ "$server" "$port" "${runner[@]}" </dev/null
}

runner=("$fetch")
mapfile -t got < <(inside)
check "native: loopback server inside" reached "${got[0]:-}"
check "native: loopback server outside" NO "${got[1]:-}"
check "native: made-up name" NO "${got[2]:-}"

if [ -n "$fetch_exe" ]; then
  runner=(wine "$fetch_exe")
  mapfile -t got < <(inside --wine)
  check "wine: loopback server inside" reached "${got[0]:-}"
  check "wine: loopback server outside" NO "${got[1]:-}"
  check "wine: made-up name" NO "${got[2]:-}"
fi
exit "$failed"
