#!/usr/bin/env bash
# Builds everything (native, sanitizers, fuzz targets, win32 product, win64 for Wine) and runs every
# test: the unit suites natively and under the sanitizers, the Wine suites, short fuzz runs and the
# benchmarks. The last lines are ctest's summary of the native and Wine tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

build() { # preset [extra cmake args...]
  local preset=$1; shift
  echo "== build $preset"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

build win64
build win32
build native -DKORVAN_WIN64_DIR="$PWD/build/win64"
build sanitize
build fuzz

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== fuzzing"
bash scripts/fuzz.sh "${KORVAN_FUZZ_SECONDS:-20}"

echo "== benchmarks"
bash scripts/bench.sh

echo "== tests, native and under Wine"
ctest --test-dir build/native --output-on-failure -j "$jobs"
