#!/usr/bin/env bash
# The shipped 32-bit launcher end to end, in the emulated 32-bit machine (scripts/i686-machine):
#   run.sh WIN32_BUILD_DIR WIN64_BUILD_DIR [ROW...]
# Boots the guest once and runs the rows below inside it, as many at a time as it has CPUs, each
# in its own network namespace (the same case scripts as the Wine suites, given the win32 build),
# the start-up figure alone after them; then the rows that compare with the win64
# build on the host. Prints one line per row (status and seconds) and the start-up figure; exits
# 0 when every row passed, 77 (with the reason) where no guest can be made here, 1 otherwise.
# ROWs: only those (all by default). The results stay in build/e2e-i686/ (rows.d/ROW.log, shots/).
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
win32=$(cd "$1" && pwd) || exit 2
win64=$(cd "$2" && pwd) || exit 2
shift 2
machine=$repo/scripts/i686-machine/machine
why=$("$machine" available) || { echo "SKIP: no 32-bit guest here: $why"; exit 77; }
out=${KORVAN_I686_OUT:-$repo/build/e2e-i686}
rm -rf "$out"
mkdir -p "$out/rows.d"
g=/mnt/out # the results folder, as the guest sees it

# The rows in the guest: NAME, then the command (run from the repository's folder).
rows=(
  "first_run bash tests/e2e/e2e.sh first_run $win32 $g/shots"
  "offer_yes bash tests/e2e/e2e.sh offer_yes $win32 $g/shots"
  "offer_informed bash tests/e2e/e2e.sh offer_informed $win32 $g/shots"
  "main_missing bash tests/e2e/e2e.sh main_missing $win32 $g/shots"
  "server_unreachable bash tests/e2e/e2e.sh server_unreachable $win32 $g/shots"
  "server_silent bash tests/e2e/e2e.sh server_silent $win32 $g/shots"
  "signed_offer bash tests/e2e-trusted/trusted.sh signed_offer $win32 $g/shots"
  "forged_offer bash tests/e2e-trusted/trusted.sh forged_offer $win32 $g/shots"
  "system_proxy bash tests/e2e/e2e.sh system_proxy $win32 $g/shots"
  "support_tool bash tests/support-tool/support.sh shipped_win32 $win32 $win32"
  # The query over HTTPS: a certificate for another name refused, then the offer from a server
  # whose certificate the guest's Wine trusts (the test CA in the user's root store).
  "https_offer bash tests/e2e/e2e.sh https_offer $win32 $g/shots"
  # The shipped file's sibling with CNU_UseUserLanguages: a Japanese message read back from the
  # box as sent, Yes starts a target under a folder with characters outside the code page.
  "languages_offer bash tests/e2e/languages.sh languages_guest_offer $win32 $g/shots"
  "startup_figure bash bench/launcher/startup.sh $win32 ${KORVAN_I686_PAIRS:-3}"
)
wanted=" $* "
for r in "${rows[@]}"; do
  [ $# = 0 ] || [[ "$wanted" == *" ${r%% *} "* ]] && echo "$r"
done >"$out/rows"
echo "$repo" >"$out/repo"
# The start-up figure is measured with no other row beside it.
echo startup_figure >"$out/alone"
[ -z "${KORVAN_I686_JOBS:-}" ] || echo "$KORVAN_I686_JOBS" >"$out/jobs"

shares=(--share "$repo:ro")
case $win32/ in "$repo"/*) ;; *) shares+=(--share "$win32:ro") ;; esac
start=$SECONDS
"$machine" run "${shares[@]}" "$out" "$repo/tests/e2e-i686/in-guest.sh"
machine_status=$?
echo "the guest ran for $((SECONDS - start)) s (status $machine_status); its console: $out/console.log"
grep -E '^korvan-init:' "$out/console.log" | sed 's/^/  /'

# On the host: the guest's splash beside the win64 launcher's under the host's Wine, both
# screenshots taken by the first-run case on a 1280x1024 virtual display.
if [ $# = 0 ] || [[ "$wanted" == *" splash_like_win64 "* ]]; then
  t=$SECONDS
  (
    set -e
    [ -f "$out/shots/splash.png" ] || { echo "no splash screenshot from the guest"; exit 1; }
    bash "$repo/tests/e2e/hosts.sh" >"$out/hosts"
    "$repo/scripts/sandbox" --wine --display --hosts "$out/hosts" -- \
      bash "$repo/tests/e2e/e2e.sh" first_run "$win64" "$out/win64-shots" >"$out/win64-first-run.log" 2>&1 ||
      { cat "$out/win64-first-run.log"; exit 1; }
    # The window's client area (300 x 100 inside the 3-pixel border; the screen around it is
    # black), without the status band (y 80 to 99; its text's height follows the fonts too): each
    # shot is taken a moment after the splash shows, and
    # the line may have changed to "Starting Korvan ..." by then (main_missing reads the line
    # itself). Not the caption: its height follows the fonts each Wine has (the host's, with the
    # languages rows' faces, draws it 2 pixels taller). Then the pixels that differ by more than
    # a few levels in any channel.
    for a in shots win64-shots; do
      convert "$out/$a/splash.png" -trim +repage -gravity SouthWest -crop 300x100+3+3 +repage \
        -gravity NorthWest -fill black -draw 'rectangle 0,80 299,99' "$out/$a/splash-window.png"
    done
    identify -format '%wx%h\n' "$out/shots/splash-window.png" "$out/win64-shots/splash-window.png"
    diff=$(compare -metric AE -fuzz 3% "$out/shots/splash-window.png" "$out/win64-shots/splash-window.png" \
             "$out/splash-diff.png" 2>&1 >/dev/null || true)
    echo "pixels differing from the win64 splash: $diff (see $out/splash-diff.png)"
    [ "$diff" = 0 ]
  ) >"$out/rows.d/splash_like_win64.log" 2>&1
  echo "splash_like_win64 $? $((SECONDS - t))" >>"$out/results"
fi

failed=0
printf '%-22s %-8s %s\n' row result seconds
for r in "${rows[@]}" "splash_like_win64 -"; do
  name=${r%% *}
  [ $# = 0 ] || [[ "$wanted" == *" $name "* ]] || continue
  line=$(grep "^$name " "$out/results" 2>/dev/null | tail -n 1)
  if [ -z "$line" ]; then
    printf '%-22s %-8s\n' "$name" "not run"
    failed=1
    continue
  fi
  read -r _ status secs <<<"$line"
  result=ok
  [ "$status" = 0 ] || { result="FAILED"; failed=1; }
  printf '%-22s %-8s %s\n' "$name" "$result" "$secs"
  [ "$status" = 0 ] || sed 's/^/    /' "$out/rows.d/$name.log" | tail -n 30
done
if [ -f "$out/rows.d/startup_figure.log" ]; then
  echo "start-up in the guest (the win32 launcher against a minimal 32-bit window):"
  grep -E '^(minimal|launcher\.exe|per-pair|ratio)' "$out/rows.d/startup_figure.log" | sed 's/^/  /'
fi
((machine_status == 0)) || failed=1
exit "$failed"
