#!/usr/bin/env bash
# One end-to-end case of the launcher built with CNU_UseUserLanguages (the offer in the user's
# language), run like tests/e2e/e2e.sh inside scripts/sandbox --wine --display --hosts hosts with
# the win64 build, or in the emulated 32-bit machine (tests/e2e-i686) with the win32 one:
#   languages.sh CASE WINDOWS_BUILD_DIR SHOTS_DIR
# CASE:
#   parameter        the user's language set the way Wine takes it, the query carries it in
#                    &languages=; the launcher without the property sends the same request, byte
#                    for byte, whatever the user's languages;
#   box_LANG         (de pl ru el ja he ar emoji) a UTF-8 message in that script, the user's
#                    language that language: the box's text read back equals what the server
#                    sent, the box's own font draws every character of it, the screenshot's text
#                    area holds ink; he and ar get the right-to-left flags, the others not;
#   target_path      Yes starts a target under a folder with characters outside the code page;
#   target_address   Yes opens an address with such characters: the program the shell opens
#                    http addresses with (a stand-in) gets it exactly;
#   not_utf8_KIND    (overlong surrogate cut stray above target_cut) an answer that is not UTF-8
#                    of that kind: no box, the main application starts;
#   bom              the answer starts with a UTF-8 byte-order mark: the box, without it;
#   guest_offer      (the 32-bit machine's row) a Japanese message, Yes starts a target under a
#                    folder with characters outside the code page: the text read back equals
#                    (no fonts there: the glyphs are the Wine rows' to check).
# The box's fonts: scripts/setup.sh installs them; Wine finds them through fontconfig and, for
# the user's locale, links them to the box's font itself, so the prefix needs no set-up.
# The user's languages: Wine 8 answers GetUserPreferredUILanguages with one language, the one of
# the Unix locale's messages category (LC_ALL, LC_MESSAGES, LANG), and only for a locale the C
# library has; the case makes the ones it needs with localedef in a folder of its own (LOCPATH),
# from the locales package's sources. Neither LANGUAGE nor the prefix's registry (User Profile
# Languages, Desktop PreferredUILanguages) changes its answer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/case-lib.sh"
source "$here/form.sh" # the query host, request, stamp name and caption of the maker's form

launcher=$win/tests/e2e/launcher-languages-test.exe
box_log=$root/box-calls.log
fail_logs=("$box_log")

# Makes the Unix locale $1 (de_AT.UTF-8) in $root/locales and exports LOCPATH to it.
make_locale() {
  local name=$1
  mkdir -p "$root/locales"
  [ -d "$root/locales/$name" ] ||
    localedef -i "${name%%.*}" -f UTF-8 "$root/locales/$name" >"$root/localedef.log" 2>&1 ||
    [ -d "$root/locales/$name" ] || fail "cannot make the locale $name (Debian's locales package)"
  export LOCPATH=$root/locales
}
# The user's language as Wine takes it: the locale's messages category $1 (ja_JP), the rest $2.
user_language() {
  make_locale "$1.UTF-8"
  make_locale "${2:-$1}.UTF-8"
  unset LC_ALL LANGUAGE
  export LANG=${2:-$1}.UTF-8 LC_MESSAGES=$1.UTF-8
}
# A whole HTTP reply for the stand-in server (its "reply" mode), in hex: status 200 and the body
# made of the arguments, each either text (as UTF-8) or hex:BYTES (raw bytes).
reply_hex() {
  python3 - "$@" <<'PY'
import sys
body = b''.join(bytes.fromhex(a[4:]) if a.startswith('hex:') else a.encode('utf-8', 'surrogateescape')
               for a in sys.argv[1:])
print((b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n'
       % len(body) + body).hex())
PY
}
start_server() { # reply in hex
  python3 "$here/fixture_server.py" 127.0.0.1 80 "$root/requests.log" "$1" reply >"$root/server.out" &
  pids+=($!)
  wait_port 80
}
# Records the flags of every MessageBoxW call (Wine's relay trace of that one function).
trace_boxes() {
  wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'user32.MessageBoxW' /f >/dev/null 2>&1 ||
    fail "cannot set Wine's relay trace"
  export WINEDEBUG=-all,+relay
}
run_launcher() {
  mkdir -p "$root/elsewhere/bin"
  cp "$win/tests/e2e/zevo-standin.exe" "$root/elsewhere/bin/zevo.exe"
  set +e
  (cd "$root/elsewhere" && timeout 90 wine "$stage/launcher.exe") 2>"$root/launcher.err"
  local rc=$?
  set -e
  grep 'MessageBoxW(' "$root/launcher.err" >"$box_log" || true
  [ "$rc" = 0 ] || fail "launcher exited with status $rc"
}
stage_launcher() { # [launcher]
  own_captions
  cp "${1:-$launcher}" "$stage/launcher.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
  stamp "$stage/$form_stamp" "$form_stale_days"
}
expect_main_ran() {
  wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run"
  [ ! -e "$root/elsewhere/bin/zevo-ran.txt" ] || fail "the bin\\zevo.exe below the working directory ran"
}
# Ends the server of the last run, keeps its requests as $root/$1.log, and makes the next run
# query again (a stale stamp) with no trace of the last one's main application.
next_run() {
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
  mv "$root/requests.log" "$root/$1.log"
  rm -f "$stage/bin/zevo-ran.txt" "$root/server.out"
  stamp "$stage/$form_stamp" "$form_stale_days"
}
# Succeeds when every bit of mask $2 is set in $1 (hex); with $3 = none, when none is.
bits() { python3 -c "import sys; v, m = int(sys.argv[1], 16), int(sys.argv[2], 16); sys.exit(0 if (v & m) == (m if sys.argv[3] == 'all' else 0) else 1)" "$1" "$2" "${3:-all}"; }
field() { grep "^$2=" "$1" | head -n 1 | cut -d= -f2- | tr -d '\r'; }
hex_of() { python3 -c 'import sys; print(sys.argv[1].encode("utf-8", "surrogateescape").hex())' "$1"; }
# The box came, with exactly the text the server sent (UTF-8 $1), read back from its window.
expect_box_text() {
  [ -f "$root/box.txt" ] || fail "no message box"
  [ "$(field "$root/box.txt" text_utf8)" = "$(hex_of "$1")" ] ||
    fail "the box's text is not the server's: $(field "$root/box.txt" text_utf8) for $(hex_of "$1")"
}
# The flags of the launcher's MessageBoxW call (its fourth argument), in hex.
box_flags() {
  sed -n 's/.*MessageBoxW([^,]*,[^,]*,[^,]*,\([0-9a-fA-F]*\)).*/\1/p' "$box_log" | head -n 1
}
# The box's own font draws every character (but those Wine cannot draw at all: $1, a pattern),
# and its text's place on the screenshot $2 holds ink.
expect_glyphs_shown() {
  local missing checked rect
  checked=$(field "$root/box.txt" glyphs_checked)
  ((checked > 0)) || fail "no character of the box's text was looked at"
  missing=$(field "$root/box.txt" glyphs_missing)
  for c in $missing; do
    [[ -n "${1:-}" && "$c" == $1 ]] && { echo "not drawn under Wine: $c"; continue; }
    fail "the box's font ($(field "$root/box.txt" font)) draws no glyph for: $missing"
  done
  rect=$(field "$root/box.txt" text_rect)
  IFS=, read -r l t r b <<<"$rect"
  [ -s "$2" ] || fail "no screenshot of the box"
  ink=$(convert "$2" -crop "$((r - l))x$((b - t))+$l+$t" +repage -colorspace gray -threshold 60% \
          -negate -format '%[fx:round(mean*w*h)]' info:)
  echo "the box's text: $checked characters drawn, $ink dark pixels in its place on the screenshot"
  ((ink > 10)) || fail "the screenshot shows no text where the box's text is ($rect)"
}
# The message of each box row, and the language its user reads.
declare -A text=(
  [de]="Neue Version verfügbar: Größere Übersicht"
  [pl]="Dostępna nowa wersja: zażółć gęślą jaźń"
  [ru]="Доступна новая версия: Ещё больше возможностей"
  [el]="Νέα έκδοση διαθέσιμη: Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"
  [ja]="新しいバージョンがあります。今すぐ更新しますか？"
  [he]="גרסה חדשה זמינה: לעדכן עכשיו?"
  [ar]="يتوفر إصدار جديد: هل تريد التحديث الآن؟"
  [emoji]="New version 😀 🚀 ready"
)
declare -A locale=([de]=de_DE [pl]=pl_PL [ru]=ru_RU [el]=el_GR [ja]=ja_JP [he]=he_IL [ar]=ar_EG [emoji]=en_US)
# The folder of the target rows: outside the code page of the user's (German) Windows.
target_dir_unix() { printf '%s/drive_c/Programme/Zevo Übersicht 日本' "$WINEPREFIX"; }
target_dir_win='C:\Programme\Zevo Übersicht 日本'

case=${case#languages_} # the ctest rows are named languages_CASE
case $case in
  parameter)
    # Without the property, in the same environment and in the default one: the same bytes.
    user_language ja_JP de_AT
    stage_launcher "$win/tests/e2e/launcher-offer-test.exe"
    start_server "$(reply_hex NO)"
    run_launcher
    expect_main_ran
    next_run without-property
    env_saved=("$LANG" "$LC_MESSAGES")
    unset LC_MESSAGES
    export LANG=C.UTF-8
    wineserver -k >/dev/null 2>&1 || true # the locale is taken when Wine starts
    start_server "$(reply_hex NO)"
    run_launcher
    expect_main_ran
    next_run default-environment
    export LANG=${env_saved[0]} LC_MESSAGES=${env_saved[1]}
    wineserver -k >/dev/null 2>&1 || true
    cmp "$root/without-property.log" "$root/default-environment.log" ||
      fail "without the property the request depends on the user's languages"
    grep -qxF "$form_request HTTP/1.1"$'\r' "$root/without-property.log" ||
      fail "without the property the query line is not today's"
    # With the property: the user's language (Wine gives one: the messages category's) after
    # the version, the rest of the request as without it.
    cp "$launcher" "$stage/launcher.exe"
    start_server "$(reply_hex NO)"
    run_launcher
    expect_main_ran
    [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
    grep -qxF "$form_request&languages=ja-JP HTTP/1.1"$'\r' "$root/requests.log" ||
      fail "the query does not carry the user's language: $(grep '^GET ' "$root/requests.log")"
    diff <(sed 1d "$root/requests.log") <(sed 1d "$root/without-property.log") >/dev/null ||
      fail "the property changed more of the request than its query"
    ;;
  box_*)
    lang=${case#box_}
    [ -n "${text[$lang]:-}" ] || { echo "languages: unknown case $case" >&2; exit 2; }
    user_language "${locale[$lang]}"
    trace_boxes
    stage_launcher
    start_server "$(reply_hex "OK~$wroot\\Korvan\\target\\update.exe~${text[$lang]}~MB_YESNO")"
    watch_box no "$shots/language-$lang.png"
    run_launcher
    expect_box_text "${text[$lang]}"
    grep -q "yes_button=1" "$root/box.txt" || fail "the box has no Yes button"
    # Wine 8 draws a character beyond the basic plane as two empty squares whatever the fonts
    # (its font links go by UTF-16 unit); Windows draws it with Segoe UI Emoji.
    outside_bmp=
    [ "$lang" != emoji ] || outside_bmp='U+1????'
    wait_for "$root/shot-done" 10 || true
    expect_glyphs_shown "$outside_bmp" "$shots/language-$lang.png"
    flags=$(box_flags)
    [ -n "$flags" ] || fail "no MessageBoxW call seen"
    # MB_RTLREADING | MB_RIGHT where the user's language is written right to left. Wine's box
    # shows neither (its windows' styles stay the same): the call's flags are what it exposes.
    if [ "$lang" = he ] || [ "$lang" = ar ]; then
      bits "$flags" 0x180000 || fail "no right-to-left flags for a $lang reader (flags $flags)"
    else
      bits "$flags" 0x180000 none || fail "right-to-left flags for a $lang reader (flags $flags)"
    fi
    expect_main_ran
    ;;
  target_path | guest_offer)
    message="Neue Version verfügbar"
    [ "$case" = target_path ] || message=${text[ja]}
    if [ "$case" = target_path ]; then user_language de_AT; fi
    stage_launcher
    mkdir -p "$(target_dir_unix)"
    cp "$win/tests/e2e/zevo-standin.exe" "$(target_dir_unix)/update.exe"
    start_server "$(reply_hex "OK~$target_dir_win\\update.exe~$message~MB_YESNO")"
    watch_box yes "$shots/language-$case.png"
    run_launcher
    expect_box_text "$message"
    wait_for "$(target_dir_unix)/zevo-ran.txt" 15 || fail "the target under \"$target_dir_win\" did not start"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$target_dir_win\\update.exe" ] ||
      fail "the target did not start before the main application: $(head -n 1 "$root/order.log")"
    expect_main_ran
    ;;
  target_address)
    # The program the shell opens http addresses with: a stand-in that records its arguments.
    address="http://www.korvan.example/Übersicht/日本/neu?für=Größe"
    user_language de_AT
    mkdir -p "$root/browser"
    cp "$win/tests/e2e/zevo-standin.exe" "$root/browser/browser.exe"
    command="\"$wroot\\browser\\browser.exe\" \"%1\""
    for key in 'HKCR\http\shell\open\command' 'HKCU\Software\Classes\http\shell\open\command'; do
      wine reg add "$key" /ve /d "$command" /f >/dev/null 2>&1 || fail "cannot register the stand-in for http"
    done
    stage_launcher
    start_server "$(reply_hex "OK~$address~Neue Version~MB_YESNO")"
    watch_box yes "$shots/language-$case.png"
    run_launcher
    wait_for "$root/browser/zevo-ran.txt" 15 || fail "no program was started for the address"
    got=$(field "$root/browser/zevo-ran.txt" args)
    [ "$got" = "\"$address\"" ] || [ "$got" = "$address" ] ||
      fail "the address opened is $got, not $address"
    expect_main_ran
    ;;
  not_utf8_* | bom)
    declare -A bad=([overlong]=c0af [surrogate]=eda080 [cut]=e697 [stray]=80 [above]=f4908080)
    kind=${case#not_utf8_}
    target="$wroot\\Korvan\\target\\update.exe"
    mkdir -p "$stage/target"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
    user_language de_AT
    stage_launcher
    if [ "$case" = bom ]; then
      reply=$(reply_hex hex:efbbbf "OK~$target~Neue Version~MB_YESNO")
    elif [ "$kind" = target_cut ]; then
      reply=$(reply_hex "OK~$wroot\\Korvan\\target\\update" hex:e697 ".exe~Neue Version~MB_YESNO")
    else
      [ -n "${bad[$kind]:-}" ] || { echo "languages: unknown case $case" >&2; exit 2; }
      reply=$(reply_hex "OK~$target~Neue " "hex:${bad[$kind]}" " Version~MB_YESNO")
    fi
    start_server "$reply"
    watch_box yes "$shots/language-$case.png"
    run_launcher
    expect_main_ran
    if [ "$case" = bom ]; then
      expect_box_text "Neue Version"
      wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    else
      sleep 1 # a box would have come before the main application started
      [ ! -e "$root/box.txt" ] || fail "a box was shown for an answer that is not UTF-8"
      [ ! -e "$stage/target/zevo-ran.txt" ] || fail "the target was opened"
      [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
    fi
    ;;
  *) echo "languages: unknown case $case" >&2; exit 2 ;;
esac
echo "PASS ($case)"
