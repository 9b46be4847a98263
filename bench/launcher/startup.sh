#!/usr/bin/env bash
# Start-up figure of the launcher under Wine: the time from starting the process to its logo's
# pixels on screen, against a minimal Win32 program that opens one white window (to its white
# client area on screen), inside one sandbox on a virtual display. A watcher (e2e-helper pixels,
# started and ready before each program) reads the screen until the wanted pixels are there.
# Both programs are warmed up first, then run in pairs whose order alternates. Prints both
# medians, the spread of the per-pair ratios and, as the last line,
# "ratio start-to-logo ours/minimal: X" (the median of the per-pair ratios).
#   startup.sh WIN64_BUILD_DIR [PAIRS]
set -euo pipefail
repo=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
source "$repo/tests/e2e/form.sh" # the stamp's name, as the maker's form has it
win=$(cd "$1" && pwd)
pairs=${2:-15}
if [ -z "${KORVAN_BENCH_INNER:-}" ]; then
  KORVAN_BENCH_INNER=1 exec "$repo/scripts/sandbox" --wine --display -- bash "$(readlink -f "$0")" "$win" "$pairs"
fi

stage=$TMPDIR/bench/Korvan
mkdir -p "$stage/bin"
cp "$win/launcher.exe" "$stage/launcher.exe"
cp "$win/tests/e2e/minimal-window.exe" "$TMPDIR/bench/minimal-window.exe"
logo="Z:${repo//\//\\}\\launcher\\logo.jpg"
helper=$win/tests/e2e/e2e-helper.exe

# Milliseconds from starting $1 until a window of class $2 shows reference $3 (white or a JPEG).
time_to_pixels() { # exe class reference
  local out=$TMPDIR/bench/seen.txt n=0
  rm -f "$out" "$out.ready"
  wine "$helper" pixels "$2" "$3" "Z:${out//\//\\}" >/dev/null 2>&1 &
  local watcher=$!
  while [ ! -e "$out.ready" ]; do
    ((++n < 3000)) || { echo "the pixel watcher did not start" >&2; return 1; }
    sleep 0.01
  done
  sleep 0.2 # the watcher is polling by now
  rm -f "$stage/$form_stamp" # every run is a first run: no query
  local start
  start=$(date +%s%N)
  wine "$1" >/dev/null 2>&1 &
  local pid=$!
  wait "$watcher" || { echo "no window of class $2 showed $3" >&2; wait "$pid" || true; return 1; }
  wait "$pid" 2>/dev/null || true
  echo $(( $(tr -d '\r' <"$out") - start / 1000000 ))
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

ours() { time_to_pixels "$stage/launcher.exe" TForm1 "$logo"; }
minimal() { time_to_pixels "$TMPDIR/bench/minimal-window.exe" MinimalWindow white; }

ours >/dev/null # warm Wine and the file cache up for both
minimal >/dev/null
launcher=()
reference=()
ratios=()
for i in $(seq 1 "$pairs"); do
  if ((i % 2)); then
    m=$(minimal)
    l=$(ours)
  else
    l=$(ours)
    m=$(minimal)
  fi
  launcher+=("$l")
  reference+=("$m")
  ratios+=("$(awk -v l="$l" -v m="$m" 'BEGIN {printf "%.3f", l / m}')")
done
m=$(printf '%s\n' "${reference[@]}" | median)
l=$(printf '%s\n' "${launcher[@]}" | median)
echo "minimal Win32 window: median ${m} ms to its white window on screen (${reference[*]})"
echo "launcher.exe:         median ${l} ms to its logo on screen (${launcher[*]})"
printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR] = $1} END {
  q1 = a[int((NR + 3) / 4)]; q3 = a[int((3 * NR + 3) / 4)]
  printf "per-pair ratios: quartiles %.2f to %.2f over %d pairs\n", q1, q3, NR }'
r=$(printf '%s\n' "${ratios[@]}" | median)
awk -v r="$r" 'BEGIN {printf "ratio start-to-logo ours/minimal: %.2f\n", r}'
