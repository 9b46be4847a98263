#!/usr/bin/env bash
# One end-to-end case of the query over HTTPS, run inside scripts/sandbox --wine --display
# --hosts (tests/e2e/hosts.sh):
#   https.sh CASE WIN64_BUILD_DIR SHOTS_DIR
# Caddy serves the query host with a leaf of a test CA (tests/e2e-https/https_site.py), passing
# each request to a stand-in on 127.0.0.1:8080 that records it and answers the offer; its HTTP
# site on port 80 redirects to HTTPS. CASE:
#   https_offer       the launcher with CNU_UseHttps, the test CA in the user's root store: the
#                     box shows the offer, Yes opens the target, then the main application starts;
#   plain_redirected  the launcher as shipped (plain HTTP, a one-in-1 draw): its query on port 80
#                     gets Caddy's redirect, which counts as NO: no box, nothing reaches the
#                     stand-in, the main application starts;
#   https_untrusted   the HTTPS launcher with the test CA not trusted: the certificate refused,
#                     nothing reaches the stand-in, no box, the main application starts.
# The launcher is staged in $TMPDIR/e2e/Korvan beside a stand-in bin\zevo.exe and started from
# another folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/case-lib.sh"
. "$repo/scripts/lib/find_program.sh"
why=$(find_program caddy "scripts/setup.sh installs it" 2>&1) || { echo "SKIP: $why"; exit 77; }

source "$repo/tests/e2e/form.sh" # the query host, request and stamp name of the maker's form
host=$form_query_host
fail_logs=("$root/pki/caddy/caddy.log")
target="$wroot\\Korvan\\target\\update.exe"
case $case in
  plain_redirected) launcher=$win/tests/e2e/launcher-offer-test.exe ;;
  *) launcher=$win/tests/e2e/launcher-https-test.exe ;;
esac
mkdir -p "$stage/target"

[ -f "$launcher" ] || fail "no $launcher (build the win64 preset)"
python3 "$here/https_site.py" certs "$root/pki" "$host"
[ "$case" = https_untrusted ] || python3 "$here/https_site.py" trust "$root/pki"
python3 "$repo/tests/e2e/fixture_server.py" 127.0.0.1 8080 "$root/requests.log" \
  "OK~$target~New version~MB_YESNO" >"$root/server.out" &
pids+=($!)
wait_port 8080
python3 "$here/https_site.py" caddy "$root/pki" "$host" 8080 >"$root/pki/caddy.out" 2>&1 &
pids+=($!)
wait_port 443
wait_port 80
# Caddy's redirect, as any client sees it.
query=${form_request#GET }
redirect=$(python3 - "$host" "$query" <<'PY'
import http.client, sys
c = http.client.HTTPConnection('127.0.0.1', 80, timeout=10)
c.request('GET', sys.argv[2], headers={'Host': sys.argv[1]})
r = c.getresponse()
print(r.status, r.getheader('Location'))
PY
)
[ "$redirect" = "308 https://$host$query" ] ||
  fail "Caddy's HTTP site answered $redirect, not its redirect to HTTPS"

own_captions
cp "$launcher" "$stage/launcher.exe"
cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
# A stamp past the form's interval, so this run queries.
stamp "$stage/$form_stamp" "$form_stale_days"
# Presses Yes on any box captioned with the product's name.
watch_box yes "$shots/https-$case.png"
mkdir -p "$root/elsewhere/bin"
set +e
(cd "$root/elsewhere" && timeout 90 wine "$stage/launcher.exe")
rc=$?
set -e
[ "$rc" = 0 ] || fail "launcher exited with status $rc"
wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run"

case $case in
  https_offer)
    [ -f "$root/box.txt" ] || fail "no message box"
    grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
    [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
    grep -qxF "$form_request HTTP/1.1"$'\r' "$root/requests.log" ||
      fail "query line"
    grep -q $'^Host: '"$host"$'\r$' "$root/requests.log" || fail "query host"
    # Caddy tells the stand-in how the query came: over TLS.
    grep -qi $'^X-Forwarded-Proto: https\r$' "$root/requests.log" || fail "not over HTTPS"
    wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$target" ] ||
      fail "the target did not open before the main application started"
    ;;
  plain_redirected | https_untrusted)
    [ ! -s "$root/requests.log" ] || fail "a query reached the server behind Caddy"
    [ ! -e "$root/box.txt" ] || fail "a box was shown"
    [ ! -e "$stage/target/zevo-ran.txt" ] || fail "the target was opened"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$wroot\\Korvan\\bin\\zevo.exe" ] ||
      fail "something other than the main application ran"
    ;;
  *) echo "https: unknown case $case" >&2; exit 2 ;;
esac
echo "PASS ($case)"
