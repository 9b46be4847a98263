#!/usr/bin/env bash
# One end-to-end case of the launcher, run inside scripts/sandbox --wine --display --hosts hosts
# with the win64 build, or inside the emulated 32-bit machine (tests/e2e-i686) with the win32 one:
#   e2e.sh CASE WINDOWS_BUILD_DIR SHOTS_DIR
# CASE is first_run, offer_yes, offer_no, offer_informed, main_missing, server_unreachable,
# server_silent, system_proxy, window_styles, dll_planting, start_fault or https_offer. The launcher is staged in $TMPDIR/e2e/Korvan (TMPDIR is the
# sandbox's private folder) beside a stand-in bin\zevo.exe, and started from another folder,
# which has a bin\zevo.exe of its own that must never run (the main application is the one below
# the launcher's folder, not below the working directory); the update server stand-in listens on
# 127.0.0.1:80, which the hosts file names for the query's host. Screenshots of the splash and of
# the offer box go to SHOTS_DIR. https_offer's server speaks TLS on 127.0.0.1:443 with
# certificates the case makes, its CA put into the Wine prefix's user root store.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/case-lib.sh"
source "$here/form.sh" # the query host, request, stamp name and caption of the maker's form
. "$here/../../scripts/lib/find_program.sh"

start_server() { # answer text, [PEM: TLS on port 443 with that certificate and key]
  if [ -n "${2:-}" ]; then
    python3 "$here/fixture_server.py" --tls "$2" 127.0.0.1 443 "$root/requests.log" "$1" >"$root/server.out" &
  else
    python3 "$here/fixture_server.py" 127.0.0.1 80 "$root/requests.log" "$1" >"$root/server.out" &
  fi
  pids+=($!)
  wait_for "$root/server.out" 10 && for _ in $(seq 1 50); do grep -q ready "$root/server.out" && return 0; sleep 0.1; done
  fail "fixture server did not start"
}
run_launcher() { # [expected exit status, default 0]
  mkdir -p "$root/elsewhere/bin"
  cp "$win/tests/e2e/zevo-standin.exe" "$root/elsewhere/bin/zevo.exe"
  set +e
  (cd "$root/elsewhere" && timeout 90 wine "$stage/launcher.exe")
  local rc=$?
  set -e
  [ "$rc" = "${1:-0}" ] || fail "launcher exited with status $rc"
}
# The Windows path of a file of ours.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Succeeds when every bit of mask $2 is set in $1 (hex); with $3 = none, when none is.
bits() { python3 -c "import sys; v, m = int(sys.argv[1], 16), int(sys.argv[2], 16); sys.exit(0 if (v & m) == (m if sys.argv[3] == 'all' else 0) else 1)" "$1" "$2" "${3:-all}"; }
# The value of key $2 in helper record $1.
field() { grep "^$2=" "$1" | head -n 1 | cut -d= -f2 | tr -d '\r'; }
expect_main_ran() {
  wait_for "$stage/bin/zevo-ran.txt" 15 || fail "bin\\zevo.exe did not run"
  grep -qF "cwd=$wroot\\elsewhere" "$stage/bin/zevo-ran.txt" ||
    fail "bin\\zevo.exe did not get the launcher's working directory"
  expect_decoy_idle
}
expect_decoy_idle() {
  [ ! -e "$root/elsewhere/bin/zevo-ran.txt" ] ||
    fail "the bin\\zevo.exe below the working directory ran, not the one below the launcher"
}
offer_case() { # yes|no|informed [LAUNCHER PEM: over HTTPS, that launcher, the server's PEM]
  own_captions
  local mode=MB_YESNO shot=offer-$1
  [ "$1" != informed ] || mode=INFO
  [ -z "${3:-}" ] || shot=offer-https
  cp "$win/tests/e2e/${2:-launcher-offer-test}.exe" "$stage/launcher.exe"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
  mkdir -p "$stage/target"
  cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
  stamp "$stage/$form_stamp" "$form_stale_days"
  start_server "OK~$wroot\\Korvan\\target\\update.exe~New version~$mode" "${3:-}"
  # An information box has no Yes: the watcher presses its OK.
  watch_box "${1/informed/yes}" "$shots/$shot.png"
  run_launcher
  [ -f "$root/box.txt" ] || fail "no message box"
  grep -q "splash_visible=0" "$root/box.txt" || fail "the splash was on screen with the box"
  if [ "$1" = informed ]; then
    grep -q "yes_button=0" "$root/box.txt" || fail "the information box asks Yes or No"
  else
    grep -q "yes_button=1" "$root/box.txt" || fail "the box has no Yes button"
  fi
  grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
  [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
  grep -qxF "$form_request HTTP/1.1"$'\r' "$root/requests.log" || fail "query line"
  grep -qxF "Host: $form_query_host"$'\r' "$root/requests.log" || fail "query host"
  expect_main_ran
  age=$(stamp_age "$stage/$form_stamp")
  python3 -c "import sys; sys.exit(0 if abs($age) < 0.01 else 1)" || fail "stamp not renewed (age $age)"
  if [ "$1" != no ]; then
    wait_for "$stage/target/zevo-ran.txt" 15 || fail "the target was not opened"
    [ "$(head -n 1 "$root/order.log" | tr -d '\r')" = "$wroot\\Korvan\\target\\update.exe" ] ||
      fail "the target did not open before the main application started"
  else
    [ ! -e "$stage/target/zevo-ran.txt" ] || fail "No opened the target"
  fi
}

# Makes a test CA, a certificate from it for the query's host and one for another name, in
# $root/tls (NAME.pem: the certificate, its CA's and its key), and puts the CA into the Wine
# prefix's user root store as a serialized certificate (property 32: the encoded certificate).
https_certificates() {
  local d=$root/tls name cn
  mkdir -p "$d"
  # RSA keys: Wine's crypt32 now and then refuses a valid P-256 signature in a chain.
  local key=(-newkey rsa:2048 -nodes)
  openssl req -x509 "${key[@]}" -keyout "$d/ca.key" -out "$d/ca.pem" -days 30 -subj "/CN=Korvan test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>>"$d/openssl.log"
  for name in right wrong; do
    cn=$form_query_host
    [ "$name" = right ] || cn=www.korvan.example
    openssl req "${key[@]}" -keyout "$d/$name.key" -out "$d/$name.csr" -subj "/CN=$cn" 2>>"$d/openssl.log"
    printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$cn" >"$d/$name.ext"
    openssl x509 -req -in "$d/$name.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days 30 \
      -extfile "$d/$name.ext" -out "$d/$name.crt" 2>>"$d/openssl.log"
    cat "$d/$name.crt" "$d/ca.pem" "$d/$name.key" >"$d/$name.pem"
  done
  openssl x509 -in "$d/ca.pem" -outform DER -out "$d/ca.der"
  python3 - "$d/ca.der" >"$d/reg.args" <<'PY'
import hashlib, struct, sys
der = open(sys.argv[1], 'rb').read()
print('HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\' + hashlib.sha1(der).hexdigest().upper())
print((struct.pack('<III', 32, 1, len(der)) + der).hex())
PY
  wine reg add "$(sed -n 1p "$d/reg.args")" /v Blob /t REG_BINARY /d "$(sed -n 2p "$d/reg.args")" /f \
    >"$d/reg.out" 2>&1 || fail "the test CA could not be put into the user's root store"
}

case $case in
  first_run)
    own_captions
    cp "$win/launcher.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    start_server "OK~x~first runs must not query~MB_YESNO"
    wine "$win/tests/e2e/e2e-helper.exe" splash "$wroot\\splash.txt" &
    pids+=($!)
    (wait_for "$root/splash.txt" 60 && sleep 0.3 && /usr/bin/import -window root "$shots/splash.png") &
    shot=$!
    pids+=($shot)
    wait_for "$root/splash.txt.ready" 60 || fail "the splash watcher did not start"
    run_launcher
    [ -f "$root/splash.txt" ] || fail "the splash was never seen"
    wait "$shot" || true # the screenshot is whole before the sandbox ends
    [ "$(stat -c %s "$stage/$form_stamp")" = 8 ] || fail "no 8-byte stamp next to the launcher"
    [ ! -s "$root/requests.log" ] || fail "the first run queried the server"
    [ ! -e "$root/elsewhere/$form_stamp" ] || fail "stamp made in the working directory"
    expect_main_ran
    ;;
  offer_yes) offer_case yes ;;
  https_offer)
    # The launcher built with CNU_UseHttps, its CA trusted by the user's root store: a server
    # whose certificate names another host gets no query and shows no offer (a watcher would
    # record a box and press No); the main application starts. Then, with a certificate for
    # the query's host, the offer is shown, Yes opens its target, the main application starts.
    https_certificates
    cp "$win/tests/e2e/launcher-https-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    mkdir -p "$stage/target"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
    stamp "$stage/$form_stamp" "$form_stale_days"
    start_server "OK~$wroot\\Korvan\\target\\update.exe~New version~MB_YESNO" "$root/tls/wrong.pem"
    server=${pids[-1]}
    wine "$win/tests/e2e/e2e-helper.exe" box no "$wroot\\wrong-name-box.txt" &
    watcher=$!
    pids+=($watcher)
    run_launcher
    expect_main_ran
    kill "$server" "$watcher" 2>/dev/null || true # the watcher has gone if it pressed No
    wait "$server" "$watcher" 2>/dev/null || true
    [ ! -e "$root/wrong-name-box.txt" ] || fail "a box was shown for a server for another name"
    grep -q '^tls ' "$root/requests.log" || fail "no TLS connection to the server for another name"
    ! grep -q '^GET ' "$root/requests.log" || fail "the query was sent to a server for another name"
    [ ! -e "$stage/target/zevo-ran.txt" ] || fail "the target was opened from a server for another name"
    echo "the server for another name saw: $(grep '^tls ' "$root/requests.log" | head -n 1)"
    mv "$root/requests.log" "$root/wrong-name-requests.log"
    rm -f "$root/server.out" "$root/order.log" "$stage/bin/zevo-ran.txt"
    offer_case yes launcher-https-test "$root/tls/right.pem"
    ;;
  offer_no) offer_case no ;;
  offer_informed) offer_case informed ;;
  main_missing)
    cp "$win/launcher.exe" "$stage/launcher.exe"
    # The start attempt is the shell looking into bin\ for the missing program: the first time
    # anything opens that folder.
    python3 "$here/first_open.py" "$stage/bin" "$root/attempt.txt" &
    pids+=($!)
    wine "$win/tests/e2e/e2e-helper.exe" status "$wroot\\status.txt" &
    pids+=($!)
    wait_for "$root/attempt.txt.ready" 30 && wait_for "$root/status.txt.ready" 60 ||
      fail "the watchers did not start"
    start=$(date +%s%N)
    run_launcher
    end=$(date +%s%N)
    [ ! -e "$stage/bin/zevo-ran.txt" ] || fail "something ran"
    echo "launcher without bin\\zevo.exe ended after $(( (end - start) / 1000000 )) ms"
    wait_for "$root/status.txt" 10 || fail "the status watcher saw no splash"
    preparing=$(field "$root/status.txt" preparing_ms)
    starting=$(field "$root/status.txt" starting_ms)
    closed=$(field "$root/status.txt" closed_ms)
    [ "$preparing" != 0 ] || fail "\"Preparing system ...\" was never on screen"
    [ "$starting" != 0 ] || fail "the status line never showed \"Starting Korvan ...\""
    (( starting < closed )) || fail "\"Starting Korvan ...\" came after the close"
    wait_for "$root/attempt.txt" 5 || fail "no start attempt seen in bin\\"
    attempt=$(cat "$root/attempt.txt")
    (( starting <= attempt + 50 )) || fail "the status line changed only after the start attempt"
    echo "\"Starting Korvan ...\" on screen $(( attempt - starting )) ms before the start attempt;" \
      "the splash closed $(( closed - attempt )) ms after it"
    # The launch sequence waits 1 s after the start attempt: allow twice that.
    (( closed - attempt <= 2000 )) || fail "the splash closed $(( closed - attempt )) ms after the start attempt"
    # A launcher looking for its main application relative to the working directory finds the
    # other one there when its own is missing (Wine looks below the launcher's folder first).
    expect_decoy_idle
    ;;
  window_styles)
    # The real windows under Wine: the offer's box owned by the hidden splash, which it disables,
    # then the splash's frame, its owner (the application's window with the taskbar button) and
    # the component's hidden child window.
    cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    stamp "$stage/$form_stamp" "$form_stale_days"
    start_server "OK~$wroot\\Korvan\\target\\update.exe~New version~MB_YESNO"
    wine "$win/tests/e2e/e2e-helper.exe" windows "$wroot\\windows.txt" &
    pids+=($!)
    run_launcher
    expect_main_ran
    w=$root/windows.txt
    wait_for "$w" 10 || fail "the window watcher wrote nothing"
    cat "$w"
    [ "$(field "$w" box_owner_is_splash)" = 1 ] || fail "the box is not owned by the splash"
    [ "$(field "$w" splash_enabled_during_box)" = 0 ] || fail "the splash stayed enabled under the box"
    [ "$(field "$w" splash_visible_during_box)" = 0 ] || fail "the splash was visible under the box"
    style=$(field "$w" splash_style)
    bits "$style" 0x80C00000 || fail "the splash is not a popup with a caption ($style)"
    bits "$style" 0x000F0000 none || fail "the splash has a system menu, sizing frame or buttons ($style)"
    exstyle=$(field "$w" splash_exstyle)
    bits "$exstyle" 0x80 || fail "the splash is not a tool window ($exstyle)"
    bits "$exstyle" 0x40000 none || fail "the splash asks for a taskbar button of its own ($exstyle)"
    [ "$(field "$w" splash_enabled)" = 1 ] || fail "the splash is disabled"
    [ "$(field "$w" splash_owner_class)" = TApplication ] || fail "the splash is not owned by the application's window"
    [ "$(field "$w" app_visible)" = 1 ] || fail "the application's window (the taskbar button) is not shown"
    [ "$(field "$w" app_owner_class)" = - ] || fail "the application's window has an owner"
    bits "$(field "$w" app_exstyle)" 0x80 none || fail "the application's window is a tool window"
    [ "$(field "$w" component_found)" = 1 ] || fail "no component window in the splash"
    [ "$(field "$w" component_parent_is_splash)" = 1 ] || fail "the component's window is not the splash's child"
    bits "$(field "$w" component_style)" 0x40000000 || fail "the component's window is not a child window"
    [ "$(field "$w" component_visible)" = 0 ] || fail "the component's window is visible"
    ;;
  dll_planting)
    # Copies of system DLLs beside the launcher (a folder it writes to), Wine told to prefer
    # them to its own: none may be loaded, while the logo still shows. The run makes a query
    # (a stamp past the interval, a one-in-1 draw, the server says NO) and the launch, so that the
    # socket and shell libraries, loaded at run time only, are loaded in this run too.
    # Not planted: what Wine's own DLLs load from the launcher's folder first whatever the
    # program does, before its first instruction (version) or through their delay-loads (ole32
    # for imm32 when the first window is made, with its own imports combase and rpcrt4).
    # Windows takes those from the system folder (KnownDLLs, and its own DLLs' dependent-load
    # flags).
    planted="windowscodecs oleaut32 uxtheme dwmapi propsys comctl32 ws2_32 shell32 shlwapi shcore"
    cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    for n in $planted; do cp "$win/tests/e2e/planted.dll" "$stage/$n.dll"; done
    stamp "$stage/$form_stamp" "$form_stale_days"
    start_server "NO"
    export KORVAN_E2E_PLANTED="$wroot\\planted.log"
    wine "$win/tests/e2e/e2e-helper.exe" pixels TForm1 "$(winpath "$here/../../launcher/logo.jpg")" \
      "$wroot\\logo.txt" &
    pids+=($!)
    WINEDLLOVERRIDES="$(echo $planted | tr ' ' ,)=n,b" WINEDEBUG=+loaddll run_launcher 2>"$root/loaddll.log"
    [ ! -s "$root/planted.log" ] || fail "DLLs beside the launcher were loaded: $(tr -d '\r' <"$root/planted.log" | tr '\n' ' ')"
    expect_main_ran
    grep -q '^GET ' "$root/requests.log" || fail "no query reached the server"
    # The shipped logo is decoded by our own decoder: the imaging codecs are never loaded. (ole32
    # cannot be checked here: Wine's imm32 loads it for the first window whatever we do.) The
    # socket and shell libraries were loaded, from the system folder.
    grep -qi 'loaddll.*user32' "$root/loaddll.log" || fail "no record of the DLLs loaded"
    ! grep -i 'loaddll.*windowscodecs' "$root/loaddll.log" || fail "the imaging codecs were loaded for the logo"
    for n in ws2_32 shell32; do
      grep -qi "loaddll.*system32.*$n\.dll" "$root/loaddll.log" || fail "$n.dll was not loaded from the system folder"
    done
    wait_for "$root/logo.txt" 5 || fail "the logo never showed"
    # What the executables import directly must be DLLs that Windows always takes from the
    # system folder (its KnownDLLs).
    known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 "
    for exe in "$win/launcher.exe" "$win/../win32/launcher.exe"; do
      [ -f "$exe" ] || continue
      for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
        [[ "$known" == *" ${dll%.dll} "* ]] || fail "$exe imports $dll, which Windows may load from the launcher's folder"
      done
    done
    ;;
  start_fault)
    # A launcher whose stored form is broken: it ends at once with status 1 and shows nothing
    # (a runtime's error dialog would hold it until the time-out).
    cp "$win/tests/e2e/launcher-broken-form-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    start=$(date +%s%N)
    set +e
    (cd "$root/elsewhere" && timeout 60 wine "$stage/launcher.exe")
    rc=$?
    set -e
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$rc" = 1 ] || fail "the broken launcher exited with status $rc after $ms ms"
    (( ms < 45000 )) || fail "the broken launcher took $ms ms to end"
    [ ! -e "$stage/bin/zevo-ran.txt" ] || fail "the broken launcher started the main application"
    echo "the launcher with a broken form ended with status 1 after $ms ms"
    ;;
  server_unreachable)
    # Nothing listens on port 80: the connection is refused, the answer is NO, the launch goes on.
    cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    stamp "$stage/$form_stamp" "$form_stale_days"
    run_launcher
    expect_main_ran
    age=$(stamp_age "$stage/$form_stamp")
    python3 -c "import sys; sys.exit(0 if abs($age) < 0.01 else 1)" || fail "stamp not renewed (age $age)"
    ;;
  server_silent)
    # The server takes the connection and never answers: the answer's bound (5 s after the
    # connect) ends the query, the launch goes on. The server says how long the client held on.
    cp "$win/tests/e2e/launcher-offer-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    stamp "$stage/$form_stamp" "$form_stale_days"
    start_server --silent
    run_launcher
    expect_main_ran
    held=$(sed -n 's/^held \([0-9]*\) ms$/\1/p' "$root/requests.log" | head -n 1)
    [ -n "$held" ] || fail "the server saw no connection closed"
    echo "the query held the silent server's connection for $held ms"
    (( held >= 4500 && held <= 10000 )) || fail "the query gave up after $held ms, not after about 5 s"
    ;;
  system_proxy)
    # A launcher with CNU_UseSystemProxy and a manual proxy in the user's Internet settings: the
    # offer comes through a real tinyproxy (which names itself in a Via header) to the server.
    own_captions
    cp "$win/tests/e2e/launcher-proxy-test.exe" "$stage/launcher.exe"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/bin/zevo.exe"
    mkdir -p "$stage/target"
    cp "$win/tests/e2e/zevo-standin.exe" "$stage/target/update.exe"
    stamp "$stage/$form_stamp" "$form_stale_days"
    start_server "OK~$wroot\\Korvan\\target\\update.exe~New version~MB_YESNO"
    printf 'Port 8888\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nLogFile "%s"\n%s' \
      "$root/tiny.log" "$([ "$(id -u)" = 0 ] && printf 'User nobody\nGroup nogroup\n')" >"$root/tiny.conf"
    touch "$root/tiny.log" && chmod 666 "$root/tiny.log"
    tinyproxy=$(find_program tinyproxy "Debian's tinyproxy-bin") || fail "the proxy row needs tinyproxy"
    "$tinyproxy" -d -c "$root/tiny.conf" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null && break; sleep 0.1; done
    blob=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import loopback as l
print(l.connection_settings(3, "127.0.0.1:8888", "", "", l.USER_SETTINGS))' "$here/../common")
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
      /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null 2>&1 || fail "cannot set the proxy"
    wine "$win/tests/e2e/e2e-helper.exe" box yes "$wroot\\box.txt" &
    pids+=($!)
    run_launcher
    [ -f "$root/box.txt" ] || fail "no message box"
    grep -q "text=New version" "$root/box.txt" || fail "the box does not show the server's text"
    [ "$(grep -c '^GET ' "$root/requests.log")" = 1 ] || fail "not exactly one query"
    grep -qi '^Via: .*tinyproxy' "$root/requests.log" || fail "the query did not come through the proxy"
    grep -qF "GET $form_query_url" "$root/tiny.log" ||
      fail "the proxy got no request for the query URL"
    wait_for "$stage/target/zevo-ran.txt" 15 || fail "Yes did not open the target"
    expect_main_ran
    ;;
  *) echo "e2e: unknown case $case" >&2; exit 2 ;;
esac
echo "PASS ($case)"
