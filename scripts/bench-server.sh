#!/usr/bin/env bash
# scripts/bench-server.sh [SECONDS]: answers per second of the reference update server on nginx
# with php-fpm (signed script, unsigned script, pre-signed static files), measured with wrk on the
# network sandbox's own loopback (tests/server/bench_server.py); SECONDS per run, default 10.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
exec "$repo/scripts/sandbox" -- python3 "$repo/tests/server/bench_server.py" \
  "$repo/server" "$repo/tests/keys" "$@"
