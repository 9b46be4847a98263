#!/usr/bin/env bash
# One end-to-end case of the launcher, run inside scripts/sandbox --wine --display --hosts hosts:
#   e2e.sh CASE WIN64_BUILD_DIR SHOTS_DIR
# CASE is first_run, offer_yes, offer_no, main_missing or server_unreachable. The launcher is
# staged in $TMPDIR/e2e/Korvan (TMPDIR is the sandbox's private folder) beside a stand-in
# bin\zevo.exe, and started from another folder; the update server stand-in listens on
# 127.0.0.1:80, which the hosts file names for the query's host. Screenshots of the splash and
# of the offer box go to SHOTS_DIR.
set -euo pipefail
case=$1
win=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${KORVAN_SANDBOX:-}" ] || { echo "e2e: run me inside scripts/sandbox" >&2; exit 2; }

root=$TMPDIR/e2e
stage=$root/Korvan
wroot="Z:${root//\//\\}"
mkdir -p "$stage/bin" "$root/elsewhere" "$shots"
export KORVAN_E2E_ORDER="$wroot\\order.log"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  for f in "$root"/*.txt "$root"/*.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; echo; }; done >&2
  exit 1
}
# Waits up to $2 seconds (default 30) for file $1.
wait_for() {
  local n=$(( ${2:-30} * 10 ))
  for _ in $(seq 1 "$n"); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Writes a stamp file $1 holding the local time $2 days ago.
stamp() {
  python3 - "$1" "$2" <<'PY'
import datetime, struct, sys
t = datetime.datetime.now() - datetime.timedelta(days=float(sys.argv[2]))
days = (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
open(sys.argv[1], 'wb').write(struct.pack('<d', days))
PY
}
# The age in days of stamp file $1.
stamp_age() {
  python3 - "$1" <<'PY'
import datetime, os, struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 8, 'stamp is %d bytes' % len(data)
now = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
print('%.3f' % (now - struct.unpack('<d', data)[0]))
PY
}
start_server() { # answer text
  python3 "$here/fixture_server.py" 127.0.0.1 80 "$root/requests.log" "$1" >"$root/server.out" &
  pids+=($!)
  wait_for "$root/server.out" 10 && for _ in $(seq 1 50); do grep -q ready "$root/server.out" && return 0; sleep 0.1; done
  fail "fixture server did not start"
}
run_launcher() {
  set +e
  (cd "$root/elsewhere" && timeout 90 wine "$stage/launcher.exe")
  local rc=$?
  set -e
  [ "$rc" = 0 ] || fail "launcher exited with status $rc"
}
expect_main_ran() {
  wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run"
  grep -qF "cwd=$wroot\\elsewhere" "$stage/bin/zevo-ran.txt" ||
    fail "bin\\zevo.exe did not get the launcher's working directory"
}
# No window manager runs on the virtual display: let Wine draw every caption itself, so the
# screenshots show the box's title.
own_captions() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
}
offer_case() { # yes|no
  own_captions
  cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
  mkdir -p "$stage/target"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
  stamp "$stage/data.cnu" 9
  start_server "OK~$wroot\\Korvan\\target\\update.exe~New version~MB_YESNO"
  wine "$win/tests/e2e/e2e-helper.exe" box "$1" "$wroot\\box.txt" "$wroot\\shot-done" &
  pids+=($!)
  (
    wait_for "$root/box.txt" 60 && sleep 0.5 && /usr/bin/import -window root "$shots/offer-$1.png"
    touch "$root/shot-done"
  ) &
  pids+=($!)
  run_launcher
  [ -f "$root/box.txt" ] || fail "no message box"
  grep -q "splash_visible=0" "$root/box.txt" || fail "the splash was on screen with the box"
  grep -q "yes_button=1" "$root/box.txt" || fail "the box has no Yes button"
  grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
  [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
  grep -q $'^GET /checknewupdates.php?version=1.0 HTTP/1.1\r$' "$root/requests.log" || fail "query line"
  grep -q $'^Host: public.korvan.updates.korvan.example\r$' "$root/requests.log" || fail "query host"
  expect_main_ran
  age=$(stamp_age "$stage/data.cnu")
  python3 -c "import sys; sys.exit(0 if abs($age) < 0.01 else 1)" || fail "stamp not renewed (age $age)"
  if [ "$1" = yes ]; then
    wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$wroot\\Korvan\\target\\update.exe" ] ||
      fail "the target did not open before the main application started"
  else
    [ ! -e "$stage/target/zevo-ran.txt" ] || fail "No opened the target"
  fi
}

case $case in
  first_run)
    own_captions
    cp "$win/launcher.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    start_server "OK~x~first runs must not query~MB_YESNO"
    wine "$win/tests/e2e/e2e-helper.exe" splash "$wroot\\splash.txt" &
    pids+=($!)
    (wait_for "$root/splash.txt" 60 && sleep 0.3 && /usr/bin/import -window root "$shots/splash.png") &
    shot=$!
    pids+=($shot)
    wait_for "$root/splash.txt.ready" 60 || fail "the splash watcher did not start"
    run_launcher
    [ -f "$root/splash.txt" ] || fail "the splash was never seen"
    wait "$shot" || true # the screenshot is whole before the sandbox ends
    [ "$(stat -c %s "$stage/data.cnu")" = 8 ] || fail "no 8-byte stamp next to the launcher"
    [ ! -s "$root/requests.log" ] || fail "the first run queried the server"
    [ ! -e "$root/elsewhere/data.cnu" ] || fail "stamp made in the working directory"
    expect_main_ran
    ;;
  offer_yes) offer_case yes ;;
  offer_no) offer_case no ;;
  main_missing)
    cp "$win/launcher.exe" "$stage/launcher.exe"
    start=$(date +%s%N)
    run_launcher
    end=$(date +%s%N)
    [ ! -e "$stage/bin/zevo-ran.txt" ] || fail "something ran"
    echo "launcher without bin\\zevo.exe ended after $(( (end - start) / 1000000 )) ms"
    ;;
  server_unreachable)
    # Nothing listens on port 80: the connection is refused, the answer is NO, the launch goes on.
    cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    stamp "$stage/data.cnu" 9
    run_launcher
    expect_main_ran
    age=$(stamp_age "$stage/data.cnu")
    python3 -c "import sys; sys.exit(0 if abs($age) < 0.01 else 1)" || fail "stamp not renewed (age $age)"
    ;;
  *) echo "e2e: unknown case $case" >&2; exit 2 ;;
esac
echo "PASS ($case)"
