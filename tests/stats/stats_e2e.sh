#!/usr/bin/env bash
# The report of a real server's access log after real launcher queries, run inside
# scripts/sandbox --wine --display --hosts <the end-to-end hosts file>:
#   stats_e2e.sh HOST WINDOWS_BUILD_DIR SHOTS_DIR CNU_STATS
# HOST (apache_mod_php, nginx_fpm, lighttpd_cgi, php_s) serves the update server's script with
# the guide's access log line; the win64 launchers ask it twice: the offer launcher while the
# config offers 1.1 (its box answered No), the languages launcher once the config offers nothing.
# caddy serves the pre-signed answers over HTTPS (Caddyfile.presigned): the HTTPS launcher asks
# while the file for its version holds the offer, and again once only the NO file is left.
# The log is then split as logrotate leaves it (the older half gzipped) and cnu-stats reads both
# files: two queries of the form's version today, one offer and one NO (php -S: not logged), the
# form's licence from the Host (php -S logs none), the second one's language as its request
# carried it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/case-lib.sh"
source "$here/../e2e/form.sh"
host=$case
cnu_stats=$4
days_before="$(date -u +%F) $(date +%F)"

mkdir -p "$root/server"
config=$root/server/checknewupdates.ini
offer_config() { # LATEST: the version offered to every lower one
  printf 'latest_version = "%s"\ntarget = "https://www.korvan.example/download/"\nmessage = "Korvan %s is out."\nmode = "MB_YESNO"\nhosts = "%s"\n' \
    "$1" "$1" "$form_query_host" >"$config"
}
offer_config $((${form_version%%.*} + 1)).0
caddy_args=()
if [ "$host" = caddy ]; then
  # Caddy serves the pre-signed answers over HTTPS only: its leaf from a test CA that the
  # prefix's user root store trusts.
  python3 "$here/../e2e-https/https_site.py" certs "$root/pki" "$form_query_host"
  python3 "$here/../e2e-https/https_site.py" trust "$root/pki"
  caddy_args=("$root/pki" "$form_query_host")
fi
python3 "$here/serve_host.py" "$host" "$root/server" "$form_version" "${caddy_args[@]}" >"$root/server.txt" 2>&1 &
server_pid=$!
pids+=("$server_pid")
fail_logs+=("$root/server.txt")
wait_for "$root/server/ready" 60 || fail "the $host host did not start"
access_log=$(cat "$root/server/ready")

launch() { # from its own folder; a box left open would hold it to the time-out
  local rc=0
  (cd "$stage" && timeout 90 wine "$stage/launcher.exe") || rc=$?
  [ "$rc" = 0 ] || fail "$1 exited with status $rc"
}
query() { # LAUNCHER [yes|no: the box's button; none: no box]
  cp "$win/tests/e2e/$1.exe" "$stage/launcher.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
  stamp "$stage/$form_stamp" "$form_stale_days"
  rm -f "$root/box.txt" "$root/shot-done" "$stage/bin/zevo-ran.txt"
  [ "$2" = none ] || watch_box "$2" "$shots/stats-$host-offer.png"
  launch "$1"
  wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run after $1"
  if [ "$2" = none ]; then
    [ ! -e "$root/box.txt" ] || fail "$1 showed a box for NO"
  else
    [ -f "$root/box.txt" ] || fail "$1 showed no box for the offer"
  fi
}

own_captions
if [ "$host" = caddy ]; then
  query launcher-https-test no
  rm "$root/server/presigned/$form_query_host/$form_version" # every query now gets the NO file
  query launcher-https-test none
else
  query launcher-offer-test no
  offer_config "$form_version"
  query launcher-languages-test none
fi
kill "$server_pid"
wait "$server_pid" || true
days="$days_before $(date -u +%F) $(date +%F)"

# As logrotate leaves it: the older lines in access.log.1.gz, the newer in access.log.
mkdir -p "$root/logs"
lines=$(wc -l <"$access_log")
head -n $((lines / 2)) "$access_log" | gzip >"$root/logs/access.log.1.gz"
tail -n +$((lines / 2 + 1)) "$access_log" >"$root/logs/access.log"
cp "$access_log" "$root/access-whole.log"
fail_logs+=("$root/access-whole.log")
"$cnu_stats" -o "$shots/stats-$host.html" "$root/logs/access.log.1.gz" "$root/logs/access.log" \
  2>"$root/cnu-stats.log" || fail "cnu-stats failed"
language=$(grep -o 'languages=[A-Za-z0-9,-]*' "$access_log" | head -n 1 | cut -d= -f2 | cut -d, -f1 || true)
python3 "$here/check_report.py" "$shots/stats-$host.html" "$host" "$form_version" "$form_licence" \
  "${language:-}" $days ||
  fail "the report of $host's log is not what the launchers asked"
echo "ok: $host"
