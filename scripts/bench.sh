#!/usr/bin/env bash
# Runs every benchmark program of build/native/bench; each prints its own report.
set -euo pipefail
cd "$(dirname "$0")/.."
for exe in $(find build/native/bench -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort); do
  echo "-- $(basename "$exe")"
  "$exe"
done
