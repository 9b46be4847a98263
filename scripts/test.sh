#!/usr/bin/env bash
# Builds everything (native, sanitizers, fuzz targets, win32 product, win64 for Wine) and runs every
# test: the unit suites natively and under the sanitizers, the Wine suites, short fuzz runs, the
# benchmarks, and a maker's copy of the tree with its own form values (tests/maker/maker.sh).
# Every stage runs even when an earlier test stage failed (a failed build stops the rest); then
# comes one summary: each stage with its time and result, the benchmark figures, and
# last the summary lines of ctest's native and Wine run. Exits non-zero when any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
logs=build/logs
mkdir -p "$logs"

summary=()
failed=0
stage() { # name command...: runs one stage and notes its time and result
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  local result=ok
  if ((rc == 77)) && [ -s "$logs/skip-reason" ]; then
    # A stage that cannot run on this machine says why (and does not fail the run).
    result="skipped: $(cat "$logs/skip-reason")"
    rm -f "$logs/skip-reason"
    rc=0
  fi
  ((rc == 0)) || { result="FAILED (status $rc)"; failed=1; }
  summary+=("$(printf '%-34s %6ss  %s' "$name" $((SECONDS - start)) "$result")")
  return "$rc"
}
build() { # preset [extra cmake args...]
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}
logged() { # log command...: shows the output and keeps it
  local log=$1
  shift
  "$@" 2>&1 | tee "$log"
}

finish() {
  echo
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  if ! why=$(scripts/sandbox --available 2>&1); then
    echo "network sandbox unavailable, its suites were skipped: $why"
  fi
  if [ -f "$logs/bench.log" ]; then
    echo "benchmark figures:"
    grep -E '^(ratio|median|size of|minimal|launcher\.exe|blackholed|trickling)|_median |not measured' \
      "$logs/bench.log" | grep -v '^BM_' | sed 's/^/  /' || true
  fi
  if [ -f "$logs/e2e-i686.log" ]; then
    echo "the win32 launcher in the i686 machine:"
    sed -n '/^the guest ran for/p; /^row  *result/,$p' "$logs/e2e-i686.log" | grep -v '^    ' | sed 's/^/  /'
  fi
  # ctest's own summary of the native and Wine run, last, as CI reads it.
  if [ -f "$logs/ctest-native.log" ]; then
    echo
    sed -n '/tests passed, .* tests failed out of/,$p' "$logs/ctest-native.log"
  fi
  exit "$failed"
}

rm -f "$logs"/*.log
for preset in win64 win32; do
  stage "build $preset" build "$preset" || finish
done
stage "build native" build native -DKORVAN_WIN64_DIR="$PWD/build/win64" -DKORVAN_WIN32_DIR="$PWD/build/win32" || finish
for preset in sanitize fuzz; do
  stage "build $preset" build "$preset" || finish
done

# The product rebuilt from a fresh clone in another folder (later, elsewhere) must be the same
# file byte for byte; scripts/verify-build.sh is then tested against that one second build.
rebuild=$(mktemp -d "${TMPDIR:-/tmp}/korvan-rebuild.XXXXXX")
stage "win32 rebuilt elsewhere, identical" \
  bash scripts/verify-build.sh --working-tree --keep "$rebuild/clone" build/win32/launcher.exe || true
stage "verify-build.sh" bash tests/sign/test_verify_build.sh "$rebuild/clone" || true
rm -rf "$rebuild"
stage "tests under the sanitizers" ctest --preset sanitize -j "$jobs" || true
stage "fuzzing" bash scripts/fuzz.sh "${KORVAN_FUZZ_SECONDS:-20}" || true
stage "benchmarks" logged "$logs/bench.log" bash scripts/bench.sh || true
stage "tests, native and under Wine" logged "$logs/ctest-native.log" ctest --preset native -j "$jobs" || true
# What a maker does: a copy of the tree with another host, product, licence, version, interval,
# probability, stamp name and key in the form, its properties in another order; every preset
# built there, scripts/run.sh, and the launcher's end-to-end rows with those values.
stage "a maker's own form, end to end" logged "$logs/maker.log" bash tests/maker/maker.sh "$jobs" || true
# The shipped 32-bit launcher itself, in the emulated i686 machine (built once and cached in the
# user's cache folder); skipped, with the reason, only where no guest can be made.
i686_rows() {
  local rc=0
  bash tests/e2e-i686/run.sh build/win32 build/win64 2>&1 | tee "$logs/e2e-i686.log" || rc=$?
  ((rc != 77)) || sed -n 's/^SKIP: //p' "$logs/e2e-i686.log" >"$logs/skip-reason"
  return "$rc"
}
stage "win32 launcher in the i686 machine" i686_rows || true
finish
