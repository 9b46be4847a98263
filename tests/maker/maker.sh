#!/usr/bin/env bash
# What a maker does before shipping, end to end: a copy of the tree (the working tree's files, as
# git lists them) whose launcher/Unit1.dfm has another host, product, licence, version, interval,
# probability, stamp name and key, with the cnu object's properties in another order. In the
# copy every preset must configure and build, scripts/run.sh must work, and the launcher's
# end-to-end rows under Wine must pass with those values (the query's host and request, the
# offer box's caption, the stamp), as must the support tool's rows that read the form and the
# form editor's cases.
#   maker.sh [JOBS [PRESET...]]   JOBS: for the builds (default: all cores); PRESETs: build only
#                                 those (default every one; native is configured in any case,
#                                 for the rows, which need the win64 build)
# The copy is made under $TMPDIR and removed at the end. For trials: KORVAN_MAKER_TREE=DIR makes
# (or refreshes) the copy in DIR and keeps it, builds and all; KORVAN_MAKER_ROWS (a ctest -R
# pattern) runs only those rows.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-$(nproc)}
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win64 win32 native sanitize fuzz)
if [ -n "${KORVAN_MAKER_TREE:-}" ]; then
  tmp=$(mkdir -p "$KORVAN_MAKER_TREE" && cd "$KORVAN_MAKER_TREE" && pwd)
else
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvan-maker.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
fi
tree=$tmp/tree
step() { echo "== maker: $* ($((SECONDS))s)"; }

step "copy of the tree in $tree"
mkdir -p "$tree"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
   tar --null -T - -cf -) | tar -xf - -C "$tree"

# The maker's values. The key is tests/keys/other-p256.pem's public half; the interval is long
# and the stamp named otherwise, so a row that still assumed today's seven days or data.cnu fails.
key=3abaff896a1ce3e3f5569c84b054ae996b439f66ac072516c8de141c6d8f9b6c1bf275603f30509a410d9b0f7717fde31f53db0fe382d0378115b0a1d5bc4f70
step "the form edited: another host, product, licence, version, interval, probability, stamp, key, order"
form=$tree/launcher/Unit1.dfm
edit=(python3 "$tree/cmake/form_edit.py")
# Every property of cnu removed, then set again in another order (an edit of a property the
# object does not store appends it): the CNU_ ones first, the bounds last.
props=$(awk '/^  object cnu:/ {on = 1; next} on && /^  end/ {exit}
              on && /^    [A-Za-z_.]+ = / {sub(/^ */, ""); sub(/ =.*/, ""); print}' "$form")
removals=()
for p in $props; do removals+=("-cnu.$p"); done
"${edit[@]}" edit "$form" "$form" "${removals[@]}" \
  "cnu.CNU_PublicKey='$key'" \
  "cnu.CNU_ID='zevo.stamp'" \
  cnu.CNU_Probability=3 \
  cnu.CNU_MinorVersion=14 \
  cnu.CNU_CheckMaxTimeIntervalInDays=30.000000000000000000 \
  "cnu.CNU_LicenceName='Enterprise'" \
  cnu.CNU_MajorVersion=3 \
  "cnu.CNU_SoftwareName='ZevoPro'" \
  "cnu.CNU_Server='updates.zevo-maker.test/api/v2/check.php'" \
  cnu.visible=False cnu.CNU_Visible=True \
  cnu.Height=50 cnu.Width=100 cnu.Top=98 cnu.Left=80
sed -n '/^  object cnu:/,/^  end/p' "$form"
# What the rows will check, read back: the maker's values, not today's.
url=$("${edit[@]}" url "$form")
[ "$url" = "http://enterprise.zevopro.updates.zevo-maker.test/api/v2/check.php?version=3.14" ] ||
  { echo "maker: the edited form makes the query URL $url" >&2; exit 1; }
grep -qxF $'127.0.0.1\tenterprise.zevopro.updates.zevo-maker.test' <(bash "$tree/tests/e2e/hosts.sh") ||
  { echo "maker: the end-to-end hosts file does not name the maker's query host" >&2; exit 1; }

cd "$tree"
# The Windows builds first: native's ctest runs their programs.
for preset in win64 win32 native sanitize fuzz; do
  [[ " ${presets[*]} " == *" $preset "* ]] || continue
  step "build $preset"
  args=()
  if [ "$preset" = native ]; then
    args=(-DKORVAN_WIN64_DIR="$tree/build/win64")
    [ ! -f build/win32/launcher.exe ] || args+=(-DKORVAN_WIN32_DIR="$tree/build/win32")
  fi
  cmake --preset "$preset" "${args[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >"$tmp/build-$preset.log" 2>&1 ||
    { tail -n 40 "$tmp/build-$preset.log"; exit 1; }
done
if [[ " ${presets[*]} " != *" native "* ]]; then
  step "configure native (for the rows)"
  cmake --preset native -DKORVAN_WIN64_DIR="$tree/build/win64" >/dev/null
fi

step "scripts/run.sh"
bash scripts/run.sh >"$tmp/run.log" 2>&1 || { tail -n 40 "$tmp/run.log"; exit 1; }
[ -s build/run/splash.png ] || { echo "maker: scripts/run.sh made no screenshot" >&2; exit 1; }

step "the launcher's end-to-end rows and the support tool's, with the maker's values"
# The support tool's rows that read the form's stamp, key and HTTPS setting; its other rows are
# about the tool's own input and run in the main stage.
rows='^(wine\.(e2e|e2e_trusted|e2e_https)\.|wine\.support_tool\.(no_stamp|stale_stamp|signed_valid|two_keys|https)$|form_edit\.)'
ctest --preset native -R "${KORVAN_MAKER_ROWS:-$rows}" \
  -j "$jobs" --test-load "$((2 * jobs))" --output-on-failure
step "done"
