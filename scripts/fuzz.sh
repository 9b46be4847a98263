#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for the given number of seconds (default 20), each from
# its seed corpus in fuzz/corpus/<target> when there is one, and from the shipped files it reads
# (taken where they are, so the seeds never drift from them). Pass a larger number to fuzz longer.
# A target that finds a fault has its whole report shown (the progress lines left out; the full
# log stays in build/fuzz/logs/) and its crash input kept in build/fuzz/artifacts/<target>/; the
# script goes on with the other targets and exits with the first failing fuzzer's status.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
# Undefined behaviour is a finding, not a note among the progress lines.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
declare -A shipped=(
  [fuzz_form_reader]=launcher/Unit1.dfm
  [fuzz_jpeg_decoder]=launcher/logo.jpg,tests/vcl/jpeg/s422.jpg,tests/vcl/jpeg/gray.jpg,tests/vcl/jpeg/restart.jpg
)
found=0
status=0
for exe in $(find build/fuzz/fuzz -type f -name "fuzz_*" -perm -u+x 2>/dev/null | sort); do
  [ -x "$exe" ] || continue
  found=1
  name=$(basename "$exe")
  work=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name
  log=build/fuzz/logs/$name.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  flags=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -n "${shipped[$name]:-}" ] && flags+=(-seed_inputs="${shipped[$name]}")
  echo "-- $name for ${seconds}s"
  set +e
  "$exe" "${flags[@]}" "$work" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  if ((rc == 0)); then
    tail -n 3 "$log"
  else
    grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "$log" || true
    echo "-- $name FAILED with status $rc; full log: $log; inputs kept in $artifacts/"
    ((status)) || status=$rc
  fi
done
[ "$found" = 1 ] || echo "no fuzz targets built"
exit "$status"
