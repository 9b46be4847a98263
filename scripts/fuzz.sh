#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for the given number of seconds (default 20), each from
# its seed corpus in fuzz/corpus/<target> when there is one. Pass a larger number to fuzz longer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shopt -s nullglob
found=0
for exe in $(find build/fuzz/fuzz -type f -name "fuzz_*" -perm -u+x 2>/dev/null | sort); do
  [ -x "$exe" ] || continue
  found=1
  name=$(basename "$exe")
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "-- $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -n 3
done
[ "$found" = 1 ] || echo "no fuzz targets built"
