#!/usr/bin/env bash
# Builds the launcher (win64, the build this machine's Wine runs), stages it beside a demo
# stand-in main application (bin\zevo.exe, which only notes that it ran), runs it under Wine and
# saves a screenshot of the splash to build/run/splash.png.
#   It runs inside scripts/sandbox on a virtual display (no network: nothing leaves the machine),
#   as root or as a normal user where the kernel allows user namespaces. Where no sandbox can be
#   made it uses $DISPLAY, or xvfb-run when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh
echo "== build win64"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target launcher zevo-standin e2e-helper
out=$repo/build/run
rm -rf "$out"
mkdir -p "$out/Korvan/bin"
cp build/win64/launcher.exe "$out/Korvan/launcher.exe"
cp build/win64/tests/e2e/zevo-standin.exe "$out/Korvan/bin/zevo.exe"
cp build/win64/tests/e2e/e2e-helper.exe "$out/e2e-helper.exe"

inner=$(mktemp "$repo/build/run-inner.XXXXXX")
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<INNER
set -euo pipefail
# Let Wine draw captions itself: a virtual display has no window manager.
[ -n "\${KORVAN_SANDBOX:-}" ] && wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
wine "$out/e2e-helper.exe" splash "$out/splash.txt" >/dev/null 2>&1 &
helper=\$!
(for _ in \$(seq 1 600); do [ -e "$out/splash.txt" ] && break; sleep 0.1; done
 sleep 0.3
 /usr/bin/import -window root "$out/screen.png" &&
   /usr/bin/convert "$out/screen.png" -trim +repage -bordercolor black -border 16 "$out/splash.png") &
shot=\$!
for _ in \$(seq 1 600); do [ -e "$out/splash.txt.ready" ] && break; sleep 0.1; done
start=\$(date +%s%N)
wine "$out/Korvan/launcher.exe"
end=\$(date +%s%N)
# bin\\zevo.exe runs on its own once the shell has started it: give it the time to record that it
# ran before this session (and, in the sandbox, every process in it) ends.
for _ in \$(seq 1 150); do [ -e "$out/Korvan/bin/zevo-ran.txt" ] && break; sleep 0.1; done
wait \$shot || true
kill \$helper 2>/dev/null || true
echo "launcher ran for \$(( (end - start) / 1000000 )) ms"
INNER

echo "== run"
if why=$(scripts/sandbox --available 2>&1); then
  scripts/sandbox --wine --display -- bash "$inner"
else
  echo "run: without the network sandbox: $why"
  if [ -n "${DISPLAY:-}" ]; then
    bash "$inner"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner"
  fi
fi
if [ -f "$out/Korvan/bin/zevo-ran.txt" ]; then
  echo "the demo main application ran: $(tr -d '\r' <"$out/Korvan/bin/zevo-ran.txt" | tr '\n' ' ')"
else
  echo "the demo main application did not run" >&2
  exit 1
fi
[ -f "$out/splash.png" ] && echo "screenshot of the splash: $out/splash.png"
