#!/usr/bin/env bash
# One end-to-end case of a launcher that carries the public key of tests/keys/test-p256.pem, run
# inside scripts/sandbox --wine --display --hosts (tests/e2e/hosts.sh):
#   trusted.sh CASE WIN64_BUILD_DIR SHOTS_DIR
# CASE:
#   signed_offer    the reference server (server/checknewupdates.php under php -S, the test key
#                   outside its web root) signs its offer: the box shows it, Yes opens the target,
#                   then the main application starts;
#   unsigned_offer  a stand-in server answers the same offer unsigned,
#   forged_offer    signed with another key,
#   tampered_offer  signed with the right key, then its target changed:
#                   no box, nothing opened, the main application starts as usual;
#   two_keys_current_key   a launcher carrying the test key and the other test key, its
#                   CNU_Server spelling out port 80: the reference server signs with the test key;
#   two_keys_next_key      the same launcher, a stand-in signs with the other test key;
#   two_keys_forged_offer  the same launcher, signed with a throw-away key it does not carry;
#   no_path_signed_offer   a launcher whose CNU_Server has no path: the reference server, as the
#                   web root's index.php, signs for "/?version=1.0";
#   languages_signed_offer a launcher with CNU_UseUserLanguages, its user reading Japanese: a
#                   stand-in's offer in Japanese signed for the query as sent (with
#                   &languages=ja-JP) is shown, its text read back as sent;
#   languages_signed_for_other_list  the same answer signed for another language list: no box.
# The launcher is staged in $TMPDIR/e2e/Korvan (TMPDIR is the sandbox's private folder) beside
# a stand-in bin\zevo.exe; the query host is 127.0.0.1 by the hosts file, the server listens on port 80.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/case-lib.sh"
source "$repo/tests/e2e/form.sh" # the query host, request and stamp name of the maker's form

target="$wroot\\Korvan\\target\\update.exe"
url=$form_query_url
case $case in
  two_keys_*) launcher=$win/tests/e2e-trusted/launcher-two-keys-test.exe ;;
  no_path_*) launcher=$win/tests/e2e-trusted/launcher-no-path-test.exe ;;
  languages_*) launcher=$win/tests/e2e-trusted/launcher-trusted-languages-test.exe ;;
  *) launcher=$win/tests/e2e-trusted/launcher-trusted-test.exe ;;
esac
mkdir -p "$stage/target"

# The reference server, configured with the test key kept outside its web root; as SCRIPT in it
# (by default at the form's path), its configuration beside it; its latest version one above the
# form's.
start_reference_server() { # [script name]
  local script=${1:-${form_path#/}}
  mkdir -p "$(dirname "$root/www/$script")" "$root/keys"
  cp "$repo/server/checknewupdates.php" "$root/www/$script"
  install -m 0600 "$repo/tests/keys/test-p256.pem" "$root/keys/"
  cat >"$(dirname "$root/www/$script")/checknewupdates.ini" <<EOF
latest_version = "${form_version%.*}.$((${form_version#*.} + 1))"
target = "$target"
message = "New version"
mode = "MB_YESNO"
private_key = "$root/keys/test-p256.pem"
validity_seconds = "600"
hosts = "$form_query_host"
EOF
  php -S 127.0.0.1:80 -t "$root/www" >"$root/server.log" 2>&1 &
  pids+=($!)
  wait_port 80
}
start_stand_in() { # answer
  python3 "$repo/tests/e2e/fixture_server.py" 127.0.0.1 80 "$root/requests.log" "$1" >"$root/server.out" &
  pids+=($!)
  wait_port 80
}
# A signed answer by KEY (a file in tests/keys, or a path) for the launcher's query as sent:
# fields 0 to 3, valid for ten minutes.
sign() { # key target
  local key=$1
  [ -f "$key" ] || key=$repo/tests/keys/$1
  python3 "$repo/tests/server/signed_answer.py" sign "$key" "$url" \
    "$(( $(date +%s) + 600 ))" OK "$2" "New version" MB_YESNO
}
# The same, any text (UTF-8), for URL $2: sign_utf8 key url target message.
sign_utf8() {
  python3 - "$repo/tests/server" "$repo/tests/keys/$1" "$2" "$(( $(date +%s) + 600 ))" "$3" "$4" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import signed_answer
key, url, expiry, target, text = sys.argv[2:7]
fields = [b'OK', target.encode('utf-8'), text.encode('utf-8'), b'MB_YESNO']
sys.stdout.buffer.write(signed_answer.signed_answer(key, url.encode('utf-8'), fields, expiry.encode()))
PY
}
# The user reads Japanese, as Wine takes it (tests/e2e/languages.sh): the Unix locale ja_JP.
japanese_user() {
  mkdir -p "$root/locales"
  localedef -i ja_JP -f UTF-8 "$root/locales/ja_JP.UTF-8" >"$root/localedef.log" 2>&1 ||
    [ -d "$root/locales/ja_JP.UTF-8" ] || fail "cannot make the locale ja_JP.UTF-8 (Debian's locales package)"
  unset LC_ALL LANGUAGE
  export LOCPATH=$root/locales LANG=ja_JP.UTF-8 LC_MESSAGES=ja_JP.UTF-8
}
hex_of() { python3 -c 'import sys; print(sys.argv[1].encode("utf-8", "surrogateescape").hex())' "$1"; }
japanese="新しいバージョンがあります。今すぐ更新しますか？"

stage_launcher() {
  [ -f "$launcher" ] || fail "no $launcher (build the win64 preset)"
  own_captions
  cp "$launcher" "$stage/launcher.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/other.exe"
  # A stamp past the form's interval, so this run queries.
  stamp "$stage/$form_stamp" "$form_stale_days"
  # Presses Yes on any box captioned with the product's name.
  watch_box yes "$shots/trusted-$case.png"
}
run_launcher() {
  set +e
  (cd "$root/elsewhere" && timeout 90 wine "$stage/launcher.exe")
  local rc=$?
  set -e
  [ "$rc" = 0 ] || fail "launcher exited with status $rc"
  wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run"
}
expect_nothing_offered() {
  [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
  [ ! -e "$root/box.txt" ] || fail "a box was shown"
  [ ! -e "$stage/target/zevo-ran.txt" ] || fail "the target was opened"
  [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$wroot\\Korvan\\bin\\zevo.exe" ] ||
    fail "something other than the main application ran"
}

# The box came with the server's text, Yes opened the target, then the main application ran.
expect_offer_taken() {
  [ -f "$root/box.txt" ] || fail "no box for the signed offer"
  grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
  grep -q "yes_button=1" "$root/box.txt" || fail "the box has no Yes button"
  wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
  [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$target" ] ||
    fail "the target did not open before the main application started"
}

case $case in
  two_keys_current_key)
    start_reference_server
    stage_launcher
    run_launcher
    [ "$(grep -c "$form_request\$" "$root/server.log")" = 1 ] ||
      fail "not exactly one query at the reference server"
    expect_offer_taken
    ;;
  two_keys_next_key)
    start_stand_in "$(sign other-p256.pem "$target")"
    stage_launcher
    run_launcher
    grep -qxF "Host: $form_query_host"$'\r' "$root/requests.log" ||
      fail "the Host header is not the one signed"
    expect_offer_taken
    ;;
  two_keys_forged_offer)
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$root/throw-away.pem" 2>/dev/null
    start_stand_in "$(sign "$root/throw-away.pem" "$target")"
    stage_launcher
    run_launcher
    expect_nothing_offered
    ;;
  no_path_signed_offer)
    start_reference_server index.php
    stage_launcher
    run_launcher
    [ "$(grep -cF "GET /?version=$form_version" "$root/server.log")" = 1 ] ||
      fail "not exactly one query for /?version=$form_version at the reference server"
    expect_offer_taken
    ;;
  signed_offer)
    start_reference_server
    stage_launcher
    run_launcher
    [ -f "$root/box.txt" ] || fail "no box for the signed offer"
    grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
    grep -q "yes_button=1" "$root/box.txt" || fail "the box has no Yes button"
    [ "$(grep -c "$form_request\$" "$root/server.log")" = 1 ] ||
      fail "not exactly one query at the reference server"
    wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$target" ] ||
      fail "the target did not open before the main application started"
    ;;
  unsigned_offer)
    start_stand_in "OK~$target~New version~MB_YESNO"
    stage_launcher
    run_launcher
    expect_nothing_offered
    ;;
  forged_offer)
    start_stand_in "$(sign other-p256.pem "$target")"
    stage_launcher
    run_launcher
    expect_nothing_offered
    ;;
  tampered_offer)
    genuine=$(sign test-p256.pem "$target")
    start_stand_in "${genuine/update.exe/other.exe}"
    stage_launcher
    run_launcher
    expect_nothing_offered
    ;;
  languages_signed_offer | languages_signed_for_other_list)
    japanese_user
    list=ja-JP
    [ "$case" = languages_signed_offer ] || list=de-AT,de
    python3 "$repo/tests/e2e/fixture_server.py" 127.0.0.1 80 "$root/requests.log" \
      "$(sign_utf8 test-p256.pem "$url&languages=$list" "$target" "$japanese" | python3 -c '
import sys; body = sys.stdin.buffer.read()
print((b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body).hex())')" \
      reply >"$root/server.out" &
    pids+=($!)
    wait_port 80
    stage_launcher
    run_launcher
    grep -qxF "$form_request&languages=ja-JP HTTP/1.1"$'\r' "$root/requests.log" ||
      fail "the query does not carry the user's language: $(grep '^GET ' "$root/requests.log")"
    if [ "$case" = languages_signed_offer ]; then
      [ -f "$root/box.txt" ] || fail "no box for the offer signed for the user's languages"
      [ "$(grep '^text_utf8=' "$root/box.txt" | cut -d= -f2 | tr -d '\r')" = "$(hex_of "$japanese")" ] ||
        fail "the box's text is not the signed message"
      wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    else
      expect_nothing_offered
    fi
    ;;
  *) echo "trusted: unknown case $case" >&2; exit 2 ;;
esac
echo "PASS ($case)"
