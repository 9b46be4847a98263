#!/usr/bin/env bash
# Prints the end-to-end rows' hosts file: tests/e2e/hosts, and the query's host of the maker's
# form (launcher/Unit1.dfm) at 127.0.0.1, where the rows' servers listen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/form.sh"
cat "$here/hosts"
printf '127.0.0.1\t%s\n' "$form_query_host"
