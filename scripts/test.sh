#!/usr/bin/env bash
# Builds everything (native, sanitizers, fuzz targets, win32 product, win64 for Wine) and runs every
# test: the unit suites natively and under the sanitizers, the Wine suites, short fuzz runs, the
# benchmarks, a maker's copy of the tree with its own form values (tests/maker/maker.sh), and the
# shipped win32 launcher in the emulated 32-bit machine.
#
# The stages that do not depend on one another run at the same time: the 32-bit guest's image is
# made beside the builds (it needs none of them); once the builds are done, the second win32
# build, the sanitizer tests, fuzzing, the native and Wine tests and the maker's stage run side by
# side, each with its output in its own log (build/logs/); then the rows in the 32-bit machine,
# and last the benchmarks, each alone, where nothing else loads the machine. Every stage runs even when
# another failed (a failed build stops the rest). Then one summary: each stage with its wall and
# CPU time and its result, where the tests' time went (the slowest, and their time off the CPU:
# sleeps, waits for a bound, for a peer), the benchmark figures, the 32-bit machine's rows, and
# last the summary lines of ctest's native and Wine run. Exits non-zero when any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Debian's python3 (which setup.sh installs) for every test and script run from here: a version
# manager's shim first on PATH (pyenv's, say) runs a few shell scripts before each interpreter,
# which cost seconds of CPU under load, and a run starts python3 thousands of times.
mkdir -p build/python3-bin
ln -sfn /usr/bin/python3 build/python3-bin/python3
export PATH=$PWD/build/python3-bin:$PATH
jobs=$(nproc)
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs/stages" "$logs/times"
run_start=$SECONDS
failed=0

seconds() { # "0m1.250s" -> 1.250
  local t=$1 m s
  m=${t%%m*}
  s=${t#*m}
  s=${s%s}
  awk -v m="$m" -v s="$s" 'BEGIN { printf "%.1f", m * 60 + s }'
}
# run_stage NAME COMMAND...: runs one stage and writes its record (wall and CPU seconds, result)
# to $logs/stages/; its status is the command's. The CPU time is that of every process the stage
# waited for, its own children and theirs (a sandbox reaps whatever runs inside it).
run_stage() {
  local name=$1 start=$SECONDS rc=0 record
  shift
  # Named by its start, so that the summary lists the stages in the order they began.
  record=$logs/stages/$(date +%s%N).$BASHPID
  (
    set +e
    # A stage that cannot run here writes why to this file and exits with 77.
    export KORVAN_STAGE_SKIP=$PWD/$record.skip
    "$@"
    rc=$?
    times >"$record.cpu"
    exit "$rc"
  ) || rc=$?
  local result=ok
  if ((rc == 77)) && [ -s "$record.skip" ]; then
    # A stage that cannot run on this machine says why (and does not fail the run).
    result="skipped: $(cat "$record.skip")"
    rc=0
  fi
  ((rc == 0)) || result="FAILED (status $rc)"
  local cpu=0 line
  while read -r -a line; do
    cpu=$(awk -v a="$cpu" -v u="$(seconds "${line[0]}")" -v s="$(seconds "${line[1]}")" \
      'BEGIN { printf "%.0f", a + u + s }')
  done <"$record.cpu"
  printf '%s\t%s\t%s\t%s\n' "$name" $((SECONDS - start)) "$cpu" "$result" >"$record.done"
  return "$rc"
}
# stage NAME COMMAND...: a stage in the foreground, its output shown.
stage() {
  echo "== $1"
  run_stage "$@" || { failed=1; return 1; }
}
# bg_job NAME LOG COMMAND...: COMMAND in the background, its output in LOG; its end is announced
# (with the log's last lines when it failed) and waited for by wait_stages. COMMAND records its
# own stages (run_stage); stage_bg NAME LOG COMMAND... is one stage run so.
bg_pids=()
bg_job() {
  local name=$1 log=$2
  shift 2
  echo "== $name: started (output in $log)"
  (
    if "$@" >"$log" 2>&1; then
      echo "== $name: done"
    else
      echo "== $name: FAILED; the end of $log:"
      tail -n 60 "$log" | sed 's/^/   | /'
      exit 1
    fi
  ) &
  bg_pids+=($!)
}
stage_bg() {
  bg_job "$1" "$2" run_stage "$1" "${@:3}"
}
wait_stages() {
  local pid
  for pid in "${bg_pids[@]}"; do
    wait "$pid" || failed=1
  done
  bg_pids=()
}
build() { # preset [extra cmake args...]
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}
# Each test that runs in the sandbox records its wall and CPU time there (scripts/sandbox), one
# folder per stage.
timed() { # folder command...
  local folder=$1
  shift
  mkdir -p "$logs/times/$folder"
  KORVAN_TEST_TIMES=$PWD/$logs/times/$folder "$@"
}

finish() {
  wait_stages
  echo
  echo "== summary"
  local f
  printf '%-38s %7s %7s  %s\n' stage wall cpu result
  for f in "$logs"/stages/*.done; do
    [ -e "$f" ] || continue
    awk -F'\t' '{ printf "%-38s %6ss %6ss  %s\n", $1, $2, $3, $4 }' "$f"
  done
  printf '%-38s %6ss   (on %s cores)\n' "the whole run" $((SECONDS - run_start)) "$jobs"
  python3 scripts/lib/test_times.py "$logs" || true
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
    sed -n '/^the guest ran for/p; /^row  *result/,$p' "$logs/e2e-i686.log" | grep -v '^    ' | sed 's/^/  /' || true
  fi
  # ctest's own summary of the native and Wine run, last, as CI reads it.
  if [ -f "$logs/ctest-native.log" ]; then
    echo
    sed -n '/tests passed, .* tests failed out of/,$p' "$logs/ctest-native.log"
  fi
  exit "$failed"
}

# The 32-bit guest's image (cached in the user's cache folder; made from nothing on a new
# machine) needs no build: it is made beside them.
guest_image() {
  local why
  if ! why=$(scripts/i686-machine/machine available); then
    echo "$why" >"$KORVAN_STAGE_SKIP"
    echo "no 32-bit guest here: $why"
    return 77
  fi
  scripts/i686-machine/machine build
}
guest_image_stage() {
  local rc=0
  run_stage "i686 guest image" guest_image || rc=$?
  : >"$logs/i686-image.finished"
  return "$rc"
}
bg_job "i686 guest image" "$logs/i686-image.log" guest_image_stage

for preset in win64 win32; do
  stage "build $preset" build "$preset" || finish
done
stage "build native" build native -DKORVAN_WIN64_DIR="$PWD/build/win64" -DKORVAN_WIN32_DIR="$PWD/build/win32" || finish
for preset in sanitize fuzz; do
  stage "build $preset" build "$preset" || finish
done

# The product rebuilt from a fresh clone in another folder (later, elsewhere, without the compiler
# cache) must be the same file byte for byte; scripts/verify-build.sh is then tested against that
# one second build.
rebuild_and_verify() {
  local rebuild rc=0
  rebuild=$(mktemp -d "${TMPDIR:-/tmp}/korvan-rebuild.XXXXXX")
  run_stage "win32 rebuilt elsewhere, identical" \
    bash scripts/verify-build.sh --working-tree --keep "$rebuild/clone" build/win32/launcher.exe || rc=1
  run_stage "verify-build.sh" bash tests/sign/test_verify_build.sh "$rebuild/clone" || rc=1
  rm -rf "$rebuild"
  return "$rc"
}
# The ctest stages start no test while the machine's load is above twice its cores (--test-load):
# the stages beside them (the maker's builds, the second win32 build, fuzzing) load it too, and a row
# that asserts a bound must not be starved past its ceiling. (At the cores alone they would wait
# through every build beside them: the load is a minute's average.)
bg_job "the second win32 build and its check" "$logs/rebuild.log" rebuild_and_verify
stage_bg "tests under the sanitizers" "$logs/ctest-sanitize.log" \
  timed sanitize ctest --preset sanitize -j "$jobs" --test-load "$((2 * jobs))"
stage_bg "fuzzing" "$logs/fuzz.log" bash scripts/fuzz.sh "${KORVAN_FUZZ_SECONDS:-20}"
stage_bg "tests, native and under Wine" "$logs/ctest-native.log" \
  timed native ctest --preset native -j "$jobs" --test-load "$((2 * jobs))"
# What a maker does: a copy of the tree with another host, product, licence, version, interval,
# probability, stamp name and key in the form, its properties in another order; every preset
# built there, scripts/run.sh, and the launcher's end-to-end rows with those values.
stage_bg "a maker's own form, end to end" "$logs/maker.log" timed maker bash tests/maker/maker.sh "$jobs"
# The shipped 32-bit launcher itself, in the emulated i686 machine, once its image is made;
# skipped, with the reason, only where no guest can be made. Its rows run after the stages above,
# with the machine to themselves: the guest runs several rows at once on its emulated CPUs, and an
# emulated CPU starved by the host's other work makes every row's bound come too soon.
i686_rows() {
  local rc=0
  # The guest's image, made (or found in the cache) by its own stage; the rows make it themselves
  # if that stage failed.
  while [ ! -e "$logs/i686-image.finished" ]; do sleep 1; done
  bash tests/e2e-i686/run.sh build/win32 build/win64 2>&1 | tee "$logs/e2e-i686.log" || rc=$?
  ((rc != 77)) || sed -n 's/^SKIP: //p' "$logs/e2e-i686.log" >"$KORVAN_STAGE_SKIP"
  return "$rc"
}
wait_stages
stage "win32 launcher in the i686 machine" i686_rows || true
# Last and alone: the benchmarks measure speed, which everything above would disturb.
stage "benchmarks" bash -c 'bash scripts/bench.sh 2>&1 | tee "$1"; exit "${PIPESTATUS[0]}"' _ "$logs/bench.log" || true
finish
