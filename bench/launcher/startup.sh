#!/usr/bin/env bash
# Start-up figure of the launcher under Wine: the time from starting the process to its splash
# being on screen (mapped on the X display at its full size), against a minimal Win32 program
# that opens one window, measured alternately in the same run inside one sandbox. Prints both
# medians and, as the last line, "ratio launcher/minimal: X".
#   startup.sh WIN64_BUILD_DIR [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
win=$(cd "$1" && pwd)
runs=${2:-7}
if [ -z "${KORVAN_BENCH_INNER:-}" ]; then
  KORVAN_BENCH_INNER=1 exec "$repo/scripts/sandbox" --wine --display -- bash "$(readlink -f "$0")" "$win" "$runs"
fi

stage=$TMPDIR/bench/Korvan
mkdir -p "$stage/bin"
cp "$win/launcher.exe" "$stage/launcher.exe"
cp "$win/tests/e2e/minimal-window.exe" "$TMPDIR/bench/minimal-window.exe"

# Milliseconds from start until a window of class $2 at least 100 pixels wide is mapped.
time_to_window() { # exe class
  local start end
  start=$(date +%s%N)
  wine "$1" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 3000); do
    if xdotool search --onlyvisible --classname "^$2\$" getwindowgeometry --shell %@ 2>/dev/null |
      grep -qE '^WIDTH=[0-9]{3,}'; then
      end=$(date +%s%N)
      wait "$pid" 2>/dev/null || true
      echo $(((end - start) / 1000000))
      return 0
    fi
    sleep 0.005
  done
  wait "$pid" 2>/dev/null || true
  echo "no window of class $2 appeared" >&2
  return 1
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

time_to_window "$TMPDIR/bench/minimal-window.exe" minimal-window.exe >/dev/null # warm Wine up
launcher=()
minimal=()
for _ in $(seq 1 "$runs"); do
  rm -f "$stage/data.cnu"
  minimal+=("$(time_to_window "$TMPDIR/bench/minimal-window.exe" minimal-window.exe)")
  launcher+=("$(time_to_window "$stage/launcher.exe" launcher.exe)")
done
m=$(printf '%s\n' "${minimal[@]}" | median)
l=$(printf '%s\n' "${launcher[@]}" | median)
echo "minimal Win32 window: median ${m} ms to window on screen (${minimal[*]})"
echo "launcher.exe:         median ${l} ms to splash on screen (${launcher[*]})"
awk -v l="$l" -v m="$m" 'BEGIN {printf "ratio launcher/minimal: %.2f\n", l / m}'
