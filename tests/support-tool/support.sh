#!/usr/bin/env bash
# One row of the support tool's table: the win64 cnu-fetch.exe --launcher reads a launcher
# under Wine, inside scripts/sandbox --wine --display --hosts (tests/e2e/hosts.sh):
#   support.sh ROW WIN64_BUILD_DIR [WIN32_BUILD_DIR]
# Each row stages a launcher in $TMPDIR/support/Korvan (the sandbox's private folder), maybe a
# stamp and a stand-in server on the query host's port 80, runs the tool, and checks the stable
# parts of its lines (times stripped), its exit status, that the stamp is neither made nor
# changed, that it makes no window of ours, and that nothing is opened and no box shown. ROW:
#   no_stamp       no stamp yet: the launcher would make it and not query; exit 1
#   fresh_stamp    a stamp of an hour ago: not due; exit 1
#   stale_stamp    ten days old: due, the offer is a Yes/No box; exit 0
#   future_stamp   ten days ahead of the clock: due as well; exit 0
#   short_stamp    a stamp of 3 bytes: never due; exit 1
#   nan_stamp      8 bytes that are no time: due (a query would repair it); exit 0
#   signed_valid   a launcher with a key, the answer signed with its private key; exit 0
#   signed_forged  the same launcher, the answer signed with another key: nothing; exit 1
#   two_keys       the end-to-end launcher that carries two keys: both counted; exit 1 (no stamp)
#   server_down    nobody on port 80: the refused connect in the trace; exit 1
#   system_proxy   a launcher with CNU_UseSystemProxy: the trace gives the system's proxy decision
#   https          a launcher with CNU_UseHttps, Caddy on 443 with a leaf of a test CA trusted in
#                  the prefix's user root store (tests/e2e-https/https_site.py): the session's
#                  tls: lines (protocol, cipher, subject, issuer, validity, verdict); exit 0
#   https_fallback_key  a launcher with CNU_UseHttps and a key, 443 closed (no TLS session), the
#                  answer signed for the http:// URL on port 80: the report names the fallback and
#                  its reason, the signature valid for that URL, an offer; then the launcher
#                  itself, in the same place, shows that offer and opens the target; exit 0
#   shipped_win32  the win32 build's launcher.exe (the product) read by the win64 tool
#   hostile_reply  a reply whose status line carries CR, ESC sequences, BEL, DEL and a C1
#                  control: the failure's reason shows them escaped, no raw control byte in the
#                  output; exit 1
#   hostile_answer an offer whose target and message carry them: the same; exit 0
#   hostile_form   a launcher whose stored product name carries them: the same; exit 1
#   form_size_huge  a copy of the launcher whose form resource claims 0x10000000 bytes: exit 2
#   form_size_beyond  one whose form resource claims to reach 64 KiB past the image: exit 2
#   not_an_exe     a text file; no_form: an executable without a form; missing_file; broken_form:
#                  a launcher whose stored form is cut short: exit 2
#   usage          --launcher without a path: the usage, exit 2
# A launcher with CNU_UseUserLanguages, the user's languages as Wine takes them from LC_ALL (its
# GetUserPreferredUILanguages gives the one language of the user's locale; Windows gives the
# whole list the user set, which the tool reports the same way):
#   languages_japanese  ja-JP: the parameter and the query URL with it, on the wire too; a
#                  UTF-8 offer with a byte-order mark in Japanese: the message as the box shows
#                  it, left to right; exit 0
#   languages_hebrew    he-IL, a Hebrew message with an emoji: "direction: right to left"; exit 0
#   languages_not_utf8  de-AT, a Latin-1 message: nothing offered, the trace says why; exit 1
#   languages_controls  an offer whose message carries CR, ESC and a C1 control among Greek
#                  letters: those escaped, the letters as they are; exit 0
#   languages_signed_valid / languages_signed_other  a launcher with a key and the property,
#                  the Japanese offer signed for this user's list (ja-JP) / for en-US: valid, an
#                  offer / invalid, nothing; exit 0 / 1
# Every other row's launcher leaves the property off: "languages: not sent".
set -euo pipefail
row=$1
win=$2
win32=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# The host, product, licence, version and (for the shipped launcher) every setting of the maker's form.
source "$repo/tests/e2e/form.sh"
[ -n "${KORVAN_SANDBOX:-}" ] || { echo "support: run me inside scripts/sandbox" >&2; exit 2; }

root=$TMPDIR/support
stage=$root/Korvan
wroot="Z:${root//\//\\}"
wstage="$wroot\\Korvan"
target="$wstage\\target\\update.exe"
url=$form_query_url
tool=$win/tools/cnu-fetch/cnu-fetch.exe
mkdir -p "$stage/target"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

fail() {
  echo "FAIL ($row): $*" >&2
  for f in "$root"/*.txt "$root"/*.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; echo; }; done >&2
  exit 1
}
wait_port_80() {
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no server on port 80"
}
serve() { # answer [reply: the answer is the whole reply, in hex]
  python3 "$repo/tests/e2e/fixture_server.py" 127.0.0.1 80 "$root/requests.log" "$@" >/dev/null &
  pids+=($!)
  wait_port_80
}
hex() { # printf %b text: its bytes in hex
  printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n'
}
rawhex() { # text: its bytes in hex, as they stand
  printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'
}
serve_hex() { # body in hex (any bytes: UTF-8, a byte-order mark, Latin-1)
  serve "$(hex "HTTP/1.1 200 OK\r\nContent-Length: $(( ${#1} / 2 ))\r\nConnection: close\r\n\r\n")$1" reply
}
# The tool's output (as Wine's console writes it, CR LF line ends) holds no control byte but the
# line ends: nothing from outside can move the cursor, overwrite a line or drive the terminal.
no_raw_controls() {
  python3 - "$root/out.txt" <<'PY' || fail "a raw control byte in the output"
import re, sys
data = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n")
# The lines are UTF-8 (a message in any script shows as it is): read as characters, so a C1
# control is U+0080 to U+009F and a letter's continuation byte is no control.
try:
    text = data.decode("utf-8")
except UnicodeDecodeError as e:
    print(f"not UTF-8: {e}")
    sys.exit(1)
found = re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", text)
if found:
    print(f"U+{ord(found.group()):04X} at {found.start()}: {text[max(0, found.start() - 40):found.end() + 40]!r}")
    sys.exit(1)
PY
}
contains() { # fixed text, found within some line
  grep -qF -- "$1" "$root/lines.txt" || fail "no line containing: $1"
}
sign() { # key
  python3 "$repo/tests/server/signed_answer.py" sign "$repo/tests/keys/$1" "$url" \
    "$(( $(date +%s) + 600 ))" OK "$target" "New version" MB_YESNO
}
stage_launcher() { # exe
  [ -f "$1" ] || fail "no $1 (build the win64 preset)"
  cp "$1" "$stage/launcher.exe"
  # Opening the target would run this stand-in, which leaves target/zevo-ran.txt.
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
}
stamp() { # days before now (negative: ahead of the clock)
  python3 -c 'import datetime, struct, sys
t = datetime.datetime.now() - datetime.timedelta(days=float(sys.argv[2]))
open(sys.argv[1], "wb").write(struct.pack("<d", (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400))' \
    "$stage/support.cnu" "$1"
}
# Presses Yes on any box captioned with the product's name: box.txt would say that one came.
watch_boxes() {
  wine "$win/tests/e2e/e2e-helper.exe" box yes "$wroot\\box.txt" &
  pids+=($!)
}
run_tool() { # path [expected status]
  [ -f "$tool" ] || fail "no $tool (build the win64 preset)"
  [ -f "$stage/support.cnu" ] && before=$(stat -c '%s %Y %y' "$stage/support.cnu"; sha256sum <"$stage/support.cnu") || before=absent
  set +e
  # Wine's window trace names the class of every window made; ours are "KorvanWindow".
  # user_locale: the user's languages as Wine takes them (LC_ALL), for the rows that set one.
  local -a locale_env=()
  [ -z "${user_locale:-}" ] || locale_env=(env LC_ALL="$user_locale")
  (cd "$root" && WINEDEBUG=trace+win timeout 60 "${locale_env[@]}" wine "$tool" --launcher "$1") \
    >"$root/out.txt" 2>"$root/trace.err"
  rc=$?
  set -e
  ! grep -q 'CreateWindowEx.*"KorvanWindow"' "$root/trace.err" || fail "a window was made"
  tr -d '\r' <"$root/out.txt" | sed -E 's/^fetch: [0-9]+ ms /fetch: T ms /' >"$root/lines.txt"
  [ "$rc" = "$2" ] || fail "exit status $rc, expected $2"
  [ -f "$stage/support.cnu" ] && after=$(stat -c '%s %Y %y' "$stage/support.cnu"; sha256sum <"$stage/support.cnu") || after=absent
  [ "$before" = "$after" ] || fail "the stamp changed: $before -> $after"
  [ ! -e "$stage/support.cnu.new" ] || fail "a stamp was written beside it"
  [ ! -e "$stage/target/zevo-ran.txt" ] || fail "the target was opened"
  [ ! -e "$root/box.txt" ] || fail "a box was shown"
}
has() { # exact line...
  for l in "$@"; do grep -qxF -- "$l" "$root/lines.txt" || fail "no line: $l"; done
}
has_re() { # line pattern...
  for l in "$@"; do grep -qxE -- "$l" "$root/lines.txt" || fail "no line matching: $l"; done
}
settings() { # key: none|set [system proxy: used] [the languages parameter sent]
  has "launcher: $wstage\\launcher.exe" \
      "form: TForm1, object cnu: TCheckNewUpdates" \
      "server: $form_server" \
      "licence name: $form_licence" "software name: $form_product" "version: $form_version" "interval: 7 days" \
      "probability: 1 in 1" "stamp name: support.cnu" "key: $1" "system proxy: ${2:-not used}" \
      "https: not used" "languages: ${3:-not sent (CNU_UseUserLanguages is off)}" \
      "stamp: $wstage\\support.cnu" "query URL: $url${3:-}"
}
fetched() { # body bytes
  has "fetch: T ms proxy: direct (system proxy not used)" \
      "fetch: T ms resolve: $form_query_host -> 127.0.0.1" \
      "fetch: T ms connect: 127.0.0.1:80 started" \
      "fetch: T ms connect: 127.0.0.1:80 connected" \
      "fetch: T ms send: $form_request HTTP/1.1" \
      "fetch: T ms answer: HTTP status 200, $1 body bytes"
  [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query at the server"
}
offer='OK~'"$target"'~New version~MB_YESNO'
escaped_offer="\"OK~${target//\\/\\\\}~New version~MB_YESNO\""
offered() {
  has "offer: a Yes/No box captioned \"$form_product\": \"New version\"" \
      "open: on Yes: \"${target//\\/\\\\}\""
}

case $row in
  no_stamp)
    serve "$offer"
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    watch_boxes
    run_tool "$wstage\\launcher.exe" 1
    settings none
    has "stamp state: missing; the launcher would make it now (its folder takes new files), as on a first run" \
        "query due: no, not before 7.00 days from now" \
        "fetch: query not due now; fetched anyway to show the network path" \
        "answer: ${#offer} bytes $escaped_offer" "signature: not checked (no key)" \
        "verdict: nothing would be offered now (no query is due)"
    offered
    fetched ${#offer}
    [ ! -e "$stage/support.cnu" ] || fail "the stamp was made"
    ;;
  fresh_stamp)
    serve NO
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    stamp 0.1
    run_tool "$wstage\\launcher.exe" 1
    settings none
    has "stamp state: fresh, 0.10 days old" "query due: no, not before 6.90 days from now" \
        "fetch: query not due now; fetched anyway to show the network path" \
        "answer: 2 bytes \"NO\"" "offer: none (the answer is NO)" \
        "verdict: nothing would be offered now (no query is due)"
    fetched 2
    ;;
  stale_stamp | future_stamp)
    serve "$offer"
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    if [ "$row" = stale_stamp ]; then stamp 10; else stamp -10; fi
    watch_boxes
    run_tool "$wstage\\launcher.exe" 0
    settings none
    if [ "$row" = stale_stamp ]; then
      has "stamp state: stale, 10.00 days old"
    else
      has "stamp state: in the future, 10.00 days ahead of the clock"
    fi
    has "query due: yes, with a chance of 1 in 1 (not drawn here)" \
        "answer: ${#offer} bytes $escaped_offer" "signature: not checked (no key)" \
        "verdict: an offer would be shown now"
    offered
    fetched ${#offer}
    grep -q "not due" "$root/lines.txt" && fail "a due query reported as not due"
    ;;
  short_stamp)
    serve "$offer"
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    printf 'abc' >"$stage/support.cnu"
    run_tool "$wstage\\launcher.exe" 1
    settings none
    has_re "stamp state: unreadable or short \(.*holds fewer than 8 bytes\)"
    has "query due: never, until the stamp is removed" \
        "verdict: nothing would be offered now (no query is due)"
    offered
    fetched ${#offer}
    ;;
  nan_stamp)
    serve "$offer"
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    printf '\377\377\377\377\377\377\377\377' >"$stage/support.cnu"
    run_tool "$wstage\\launcher.exe" 0
    settings none
    has "stamp state: holds no time" "query due: yes, with a chance of 1 in 1 (not drawn here)" \
        "verdict: an offer would be shown now"
    fetched ${#offer}
    ;;
  signed_valid | signed_forged)
    if [ "$row" = signed_valid ]; then answer=$(sign test-p256.pem); else answer=$(sign other-p256.pem); fi
    serve "$answer"
    stage_launcher "$win/tests/support-tool/launcher-support-keyed-test.exe"
    stamp 10
    watch_boxes
    if [ "$row" = signed_valid ]; then
      run_tool "$wstage\\launcher.exe" 0
      has "signature: valid" "verdict: an offer would be shown now"
      offered
    else
      run_tool "$wstage\\launcher.exe" 1
      has "signature: invalid (the signature does not match this key, answer and URL)" \
          "offer: none (the signature does not hold)" \
          "verdict: nothing would be offered now (the answer offers nothing)"
    fi
    settings "set (1 key)"
    has_re "answer: ${#answer} bytes \"OK~.*~MB_YESNO~[0-9]{10}~[0-9a-f]{128}\""
    fetched ${#answer}
    ;;
  two_keys)
    serve NO
    stage_launcher "$win/tests/e2e-trusted/launcher-two-keys-test.exe"
    run_tool "$wstage\\launcher.exe" 1
    has "key: set (2 keys)" "stamp: $wstage\\$form_stamp" "answer: 2 bytes \"NO\"" \
        "signature: not checked (the answer is NO)"
    [ ! -e "$stage/$form_stamp" ] || fail "the stamp was made"
    ;;
  server_down)
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    stamp 10
    run_tool "$wstage\\launcher.exe" 1
    settings none
    has "query due: yes, with a chance of 1 in 1 (not drawn here)" \
        "fetch: T ms proxy: direct (system proxy not used)" \
        "fetch: T ms resolve: $form_query_host -> 127.0.0.1" \
        "answer: none; the check counts it as NO" "offer: none (the answer is NO)" \
        "verdict: nothing would be offered now (the answer offers nothing)"
    has_re "fetch: T ms connect: 127\.0\.0\.1:80 failed: .*" "fetch: T ms failed: .*"
    ;;
  system_proxy)
    serve "$offer"
    stage_launcher "$win/tests/support-tool/launcher-support-proxy-test.exe"
    stamp 10
    run_tool "$wstage\\launcher.exe" 0
    settings none used
    # No proxy is set in this prefix: whatever the system says, the query ends up direct.
    has_re "fetch: T ms proxy: .*" "fetch: T ms answer: HTTP status 200, ${#offer} body bytes"
    grep -q "system proxy not used" "$root/lines.txt" && fail "the system's proxy settings were not asked"
    has "verdict: an offer would be shown now"
    ;;
  https)
    https_url="https://${url#http://}"
    site=$repo/tests/e2e-https/https_site.py
    python3 "$site" certs "$root/pki" "$form_query_host"
    python3 "$site" trust "$root/pki"
    python3 "$repo/tests/e2e/fixture_server.py" 127.0.0.1 8080 "$root/requests.log" "$offer" \
      >/dev/null &
    pids+=($!)
    python3 "$site" caddy "$root/pki" "$form_query_host" 8080 \
      >"$root/caddy.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 150); do (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break; sleep 0.1; done
    stage_launcher "$win/tests/support-tool/launcher-support-https-test.exe"
    stamp 10
    watch_boxes
    run_tool "$wstage\\launcher.exe" 0
    has "https: used (TLS, the certificate checked against the system's trust)" \
        "query URL: $https_url" \
        "fetch: T ms connect: 127.0.0.1:443 connected" \
        "fetch: T ms tls: certificate: subject CN=$form_query_host; issuer CN=Korvan Test Root; valid $(date -u -d "$(openssl x509 -in "$root/pki/leaf.pem" -noout -startdate | cut -d= -f2)" '+%Y-%m-%d %H:%M:%S') to $(date -u -d "$(openssl x509 -in "$root/pki/leaf.pem" -noout -enddate | cut -d= -f2)" '+%Y-%m-%d %H:%M:%S') UTC" \
        "fetch: T ms tls: verdict: trusted" \
        "fetch: T ms send: $form_request HTTP/1.1" \
        "fetch: T ms answer: HTTP status 200, ${#offer} body bytes" \
        "verdict: an offer would be shown now"
    # Wine's Schannel agrees on TLS 1.2 at most.
    has_re "fetch: T ms tls: TLS 1\.[23], TLS_[A-Z0-9_]+.*"
    offered
    [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query at the server"
    ;;
  https_fallback_key)
    https_url="https://${url#http://}"
    answer=$(sign test-p256.pem)
    serve "$answer"
    stage_launcher "$win/tests/support-tool/launcher-support-https-keyed-test.exe"
    stamp 10
    watch_boxes
    run_tool "$wstage\\launcher.exe" 0
    has "key: set (1 key)" "https: used (TLS, the certificate checked against the system's trust)" \
        "query URL: $https_url" \
        "answered over: $url (the fallback to plain HTTP; the signature is checked for this URL)" \
        "signature: valid" "verdict: an offer would be shown now"
    has_re "fetch: T ms connect: 127\.0\.0\.1:443 failed: .*" \
           "fetch: T ms tls: fallback to plain HTTP: $(sed 's/[.?]/\\&/g' <<<"$url") \(.*443.*\)"
    offered
    [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query at the server"
    # What the report promised, the launcher does: the box, Yes, the target opened.
    mkdir -p "$stage/bin"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    set +e
    (cd "$root" && timeout 90 wine "$stage/launcher.exe")
    rc=$?
    set -e
    [ "$rc" = 0 ] || fail "the launcher exited with status $rc"
    for _ in $(seq 1 150); do [ -e "$stage/target/zevo-ran.txt" ] && break; sleep 0.1; done
    [ -e "$root/box.txt" ] || fail "the launcher showed no box"
    grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
    [ -e "$stage/target/zevo-ran.txt" ] || fail "the launcher did not open the target"
    [ "$(grep -c '^GET ' "$root/requests.log")" = 2 ] || fail "the launcher's query did not reach port 80"
    ;;
  shipped_win32)
    if [ -z "$win32" ]; then
      echo "SKIP: the win32 build's folder is not given (configure with -DKORVAN_WIN32_DIR)"
      exit 77
    fi
    [ -f "$win32/launcher.exe" ] || fail "no $win32/launcher.exe (build the win32 preset)"
    cp "$win32/launcher.exe" "$stage/launcher.exe"
    run_tool "$wstage\\launcher.exe" 1
    # The shipped settings: the maker's form's (the README's table gives those of the form as
    # it comes).
    keys=$(echo $form_public_key | wc -w)
    key="set ($keys key$([ "$keys" = 1 ] || echo s))"
    [ "$keys" != 0 ] || key=none
    proxy="not used"
    [ "$form_use_system_proxy" != True ] || proxy=used
    shipped_url=$url
    [ "$form_use_https" != True ] || shipped_url="https://${url#http://}"
    has "launcher: $wstage\\launcher.exe" "form: TForm1, object cnu: TCheckNewUpdates" \
        "server: $form_server" "licence name: $form_licence" \
        "software name: $form_product" "version: $form_version" \
        "interval: $(printf '%g' "$form_interval") days" "probability: 1 in $form_probability" \
        "stamp name: $form_stamp" "key: $key" "system proxy: $proxy" \
        "languages: not sent (CNU_UseUserLanguages is off)" \
        "stamp: $wstage\\$form_stamp" "query URL: $shipped_url"
    [ ! -e "$stage/$form_stamp" ] || fail "the stamp was made"
    ;;
  hostile_reply)
    # The status line a hostile server sends: a carriage return and a forged verdict after it,
    # a clear-screen and a window-title sequence, a bell, DEL, a C1 CSI.
    serve "$(hex 'X\rverdict: an offer would be shown now\e[2J\e]0;owned\a\x7f\x9b1m\r\n\r\n')" reply
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    stamp 10
    run_tool "$wstage\\launcher.exe" 1
    no_raw_controls
    settings none
    contains 'X\rverdict: an offer would be shown now\x1b[2J\x1b]0;owned\x07\x7f\x9b1m'
    has "answer: none; the check counts it as NO" \
        "verdict: nothing would be offered now (the answer offers nothing)"
    [ "$(grep -c '^verdict: ' "$root/lines.txt")" = 1 ] || fail "more than one verdict line"
    ;;
  hostile_answer)
    answer=$'OK~'"$target"$'\e[2J~New\rverdict: nothing would be offered now\e]0;owned\a~MB_YESNO'
    serve "$answer"
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    stamp 10
    watch_boxes
    run_tool "$wstage\\launcher.exe" 0
    no_raw_controls
    settings none
    has "offer: a Yes/No box captioned \"$form_product\": \"New\\rverdict: nothing would be offered now\\x1b]0;owned\\x07\"" \
        "open: on Yes: \"${target//\\/\\\\}\\x1b[2J\"" \
        "verdict: an offer would be shown now"
    [ "$(grep -c '^verdict: ' "$root/lines.txt")" = 1 ] || fail "more than one verdict line"
    fetched ${#answer}
    ;;
  hostile_form)
    stage_launcher "$win/tests/support-tool/launcher-support-hostile-test.exe"
    stamp 10
    run_tool "$wstage\\launcher.exe" 1
    no_raw_controls
    has 'software name: korvan\rverdict: an offer would be shown now\x1b[2J'
    has "verdict: nothing would be offered now (the answer offers nothing)"
    [ "$(grep -c '^verdict: ' "$root/lines.txt")" = 1 ] || fail "more than one verdict line"
    ;;
  form_size_huge | form_size_beyond)
    stage_launcher "$win/tests/support-tool/launcher-support-test.exe"
    if [ "$row" = form_size_huge ]; then
      size=0x10000000
    else
      size=beyond
    fi
    claimed=$(python3 "$repo/tests/pe/pe_resources.py" set-size "$stage/launcher.exe" 10 TFORM1 "$size") ||
      fail "cannot set the form resource's size"
    run_tool "$wstage\\launcher.exe" 2
    has "launcher: $wstage\\launcher.exe"
    if [ "$row" = form_size_huge ]; then
      has "cannot read the launcher: \"$wstage\\launcher.exe\": its stored form description for TForm1 claims 268435456 bytes, more than the 1048576 a form description may have"
    else
      has "cannot read the launcher: \"$wstage\\launcher.exe\": its stored form description for TForm1 claims $claimed bytes, reaching beyond the mapped file"
    fi
    [ "$(wc -l <"$root/lines.txt")" = 2 ] || fail "more than the two lines"
    ;;
  not_an_exe | no_form | missing_file | broken_form)
    case $row in
      broken_form) cp "$win/tests/e2e/launcher-broken-form-test.exe" "$stage/launcher.exe" ;;
      not_an_exe) printf 'MZ but no more\r\n' >"$stage/launcher.exe" ;;
      no_form) cp "$win/tests/e2e/zevo-standin.exe" "$stage/launcher.exe" ;;
    esac
    run_tool "$wstage\\launcher.exe" 2
    has "launcher: $wstage\\launcher.exe"
    case $row in
      no_form) has "cannot read the launcher: \"$wstage\\launcher.exe\" holds no stored form description for TForm1" ;;
      broken_form) has_re "cannot read the launcher: form description, line [0-9]+: .*" ;;
      *) has_re "cannot read the launcher: cannot read \"Z:.*launcher\.exe\" as an executable: error [0-9]+" ;;
    esac
    [ "$(wc -l <"$root/lines.txt")" = 2 ] || fail "more than the two lines"
    ;;
  languages_japanese | languages_hebrew | languages_not_utf8 | languages_controls)
    case $row in
      languages_japanese)
        user_locale=ja_JP.UTF-8 sent='&languages=ja-JP'
        # With the byte-order mark an editor writes: no part of the message.
        body=$(hex '\xef\xbb\xbf')$(rawhex "OK~$target~新しいバージョンがあります~MB_YESNO")
        ;;
      languages_hebrew)
        user_locale=he_IL.UTF-8 sent='&languages=he-IL'
        body=$(rawhex "OK~$target~גרסה חדשה 🎉~MB_YESNO")
        ;;
      languages_not_utf8)
        # "für" as Latin-1: a maker's old message on a launcher that reads UTF-8.
        user_locale=de_AT.UTF-8 sent='&languages=de-AT'
        body=$(rawhex "OK~$target~Neu f")fc$(rawhex "r Sie~MB_YESNO")
        ;;
      languages_controls)
        user_locale=el_GR.UTF-8 sent='&languages=el-GR'
        body=$(rawhex "OK~$target~Νέα")0d$(rawhex "verdict: nothing would be offered now")1b$(rawhex "[2J")c29b$(rawhex "1m έκδοση~MB_YESNO")
        ;;
    esac
    serve_hex "$body"
    stage_launcher "$win/tests/support-tool/launcher-support-languages-test.exe"
    stamp 10
    watch_boxes
    if [ "$row" = languages_not_utf8 ]; then run_tool "$wstage\\launcher.exe" 1; else run_tool "$wstage\\launcher.exe" 0; fi
    no_raw_controls
    settings none "" "$sent"
    has "fetch: T ms send: $form_request$sent HTTP/1.1" \
        "fetch: T ms answer: HTTP status 200, $(( ${#body} / 2 )) body bytes"
    grep -q "^GET [^ ]*$sent HTTP/1.1" "$root/requests.log" || fail "the parameter is not on the wire"
    case $row in
      languages_japanese)
        has "caption: $form_product" "message: 新しいバージョンがあります" \
            "verdict: an offer would be shown now"
        ! grep -q '^direction: ' "$root/lines.txt" || fail "Japanese read right to left"
        ;;
      languages_hebrew)
        has "caption: $form_product" "message: גרסה חדשה 🎉" "direction: right to left" \
            "verdict: an offer would be shown now"
        ;;
      languages_not_utf8)
        has "offer: none (not UTF-8: message: not UTF-8 at byte 5)" \
            "message: not shown: message: not UTF-8 at byte 5" \
            "verdict: nothing would be offered now (the answer offers nothing)"
        ;;
      languages_controls)
        has 'message: Νέα\rverdict: nothing would be offered now\x1b[2J\xc2\x9b1m έκδοση' \
            "verdict: an offer would be shown now"
        [ "$(grep -c '^verdict: ' "$root/lines.txt")" = 1 ] || fail "more than one verdict line"
        ;;
    esac
    ;;
  languages_signed_valid | languages_signed_other)
    user_locale=ja_JP.UTF-8
    if [ "$row" = languages_signed_valid ]; then signed_for='&languages=ja-JP'; else signed_for='&languages=en-US'; fi
    # The Japanese offer signed for the query as a launcher asking with that list sends it.
    answer=$(python3 - "$repo/tests/server" "$repo/tests/keys/test-p256.pem" "$url$signed_for" \
               "$(( $(date +%s) + 600 ))" "$target" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
import signed_answer
fields = [b"OK", os.fsencode(sys.argv[5]), "新しいバージョンがあります".encode(), b"MB_YESNO"]
sys.stdout.buffer.write(signed_answer.signed_answer(sys.argv[2], sys.argv[3].encode(), fields,
                                                    sys.argv[4].encode()).hex().encode())
PY
)
    serve_hex "$answer"
    stage_launcher "$win/tests/support-tool/launcher-support-languages-keyed-test.exe"
    stamp 10
    watch_boxes
    if [ "$row" = languages_signed_valid ]; then
      run_tool "$wstage\\launcher.exe" 0
      has "signature: valid" "message: 新しいバージョンがあります" \
          "verdict: an offer would be shown now"
    else
      run_tool "$wstage\\launcher.exe" 1
      has "signature: invalid (the signature does not match this key, answer and URL)" \
          "offer: none (the signature does not hold)" \
          "verdict: nothing would be offered now (the answer offers nothing)"
      ! grep -q '^message: ' "$root/lines.txt" || fail "a message shown for a refused answer"
    fi
    settings "set (1 key)" "" "&languages=ja-JP"
    ;;
  usage)
    set +e
    wine "$tool" --launcher >"$root/out.txt" 2>"$root/err.txt"
    rc=$?
    set -e
    [ "$rc" = 2 ] || fail "exit status $rc, expected 2"
    grep -q "cnu-fetch --launcher PATH" "$root/err.txt" || fail "no usage on standard error"
    ;;
  *) echo "support: unknown row $row" >&2; exit 2 ;;
esac
echo "PASS ($row)"
