# Sourced by the end-to-end case scripts (tests/e2e/e2e.sh, tests/e2e-trusted/trusted.sh,
# tests/e2e-https/https.sh), run as `SCRIPT CASE WINDOWS_BUILD_DIR SHOTS_DIR` inside the sandbox
# or the 32-bit machine: their arguments (case, win, shots), the repository (repo), the staging
# folders, the processes ended on exit, and the pieces every case uses. The launcher is staged
# in $TMPDIR/e2e/Korvan (TMPDIR is the sandbox's private folder) and started from another folder.
case=$1
win=$2
shots=$3
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ -n "${KORVAN_SANDBOX:-}" ] ||
  { echo "$(basename "$0" .sh): run me inside scripts/sandbox" >&2; exit 2; }
root=$TMPDIR/e2e
stage=$root/Korvan
wroot="Z:${root//\//\\}"
mkdir -p "$stage/bin" "$root/elsewhere" "$shots"
export KORVAN_E2E_ORDER="$wroot\\order.log"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
fail_logs=() # more files a failure shows, beside the case's own records

fail() {
  echo "FAIL ($case): $*" >&2
  for f in "$root"/*.txt "$root"/*.log "${fail_logs[@]}"; do
    [ -f "$f" ] && { echo "--- $f"; cat "$f"; echo; }
  done >&2
  exit 1
}
# Waits up to $2 seconds (default 30) for file $1.
wait_for() {
  local n=$(( ${2:-30} * 10 ))
  for _ in $(seq 1 "$n"); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Waits for a server on 127.0.0.1:$1.
wait_port() {
  for _ in $(seq 1 150); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "nothing listens on port $1"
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
# No window manager runs on the virtual display: let Wine draw every caption itself, so the
# screenshots show the box's title.
own_captions() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
}
# The box watcher: presses $1 (yes or no) on any box captioned with the product's name (as
# form.sh reads it from the form), once the screenshot $2
# of the screen with the box is taken; $root/box.txt says whether one came, and what it showed.
watch_box() {
  wine "$win/tests/e2e/e2e-helper.exe" box "$1" "$wroot\\box.txt" "$wroot\\shot-done" &
  pids+=($!)
  (
    wait_for "$root/box.txt" 60 && sleep 0.5 && /usr/bin/import -window root "$2"
    touch "$root/shot-done"
  ) &
  pids+=($!)
}
