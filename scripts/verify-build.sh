#!/usr/bin/env bash
# scripts/verify-build.sh [--commit REV | --working-tree] [--keep DIR | --built DIR] EXE
#
# Checks that EXE, a signed (or unsigned) launcher.exe, is exactly what this source builds: it
# removes the Authenticode signature from a copy (osslsigncode remove-signature), builds the
# win32 launcher in a fresh clone of this checkout, and compares the two byte for byte.
# The fresh clone is of the checkout's HEAD (uncommitted changes are not part of it), or of
#   --commit REV     that commit of this checkout (a release's tag or commit), or of
#   --working-tree   the checkout's files as they are now, tracked and untracked but not ignored
#                    (a copy of them when something is uncommitted; a clone of HEAD otherwise)
#   --keep DIR       make the fresh clone in DIR (which must not exist yet) and keep it
#   --built DIR      compare with the build already made in DIR by an earlier --keep DIR
# Prints the source it built and the toolchain's Debian package versions, then
#   exit 0: identical ("IDENTICAL"),
#   exit 1: different ("DIFFERENT", with the count of differing bytes and where they lie:
#           each PE header field, section header and section, with its first offset; or, for a
#           signed EXE, a certificate table that is more than its one signature ending the
#           file, with what lies where),
#   exit 2: usage, a file that cannot be read, a failed setup, clone or build.
set -euo pipefail

usage() {
  echo "usage: scripts/verify-build.sh [--commit REV | --working-tree] [--keep DIR | --built DIR] EXE" >&2
  exit 2
}
fail() { echo "verify-build: $*" >&2; exit 2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rev=HEAD
working_tree=
keep=
built=
while (($#)); do
  case $1 in
    --commit|--keep|--built) (($# >= 2)) || usage ;;&
    --commit) rev=$2; shift 2 ;;
    --working-tree) working_tree=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --built) built=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# == 1)) || usage
[ -z "$keep" ] || [ -z "$built" ] || usage
[ -z "$working_tree" ] || [ "$rev" = HEAD ] || usage
exe=$1
[ -f "$exe" ] && [ -r "$exe" ] || fail "cannot read $exe"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

bash "$repo/scripts/setup.sh" || fail "setup failed"
# The checkout may belong to another user (root checking a user's clone): git refuses such a
# repository, and a clone of it, unless told it is meant (by its folder and its git folders; a
# worktree's differ). Whoever runs this runs the checkout's build files anyway.
# The clone's other end (upload-pack) gets none of this command's settings: it is given them on
# its own command line, and --no-local makes the clone go through it.
safe=(-c safe.directory="$repo")
for kind in --git-dir --git-common-dir; do
  dir=$(command git "${safe[@]}" -C "$repo" rev-parse --path-format=absolute "$kind") ||
    fail "$repo is not a git checkout"
  safe+=(-c safe.directory="$dir")
done
git() { command git "${safe[@]}" "$@"; }
upload_pack="git$(printf ' %q' "${safe[@]}") upload-pack"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvan-verify.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The packages whose programs or libraries put bytes into launcher.exe: the compiler (its
# win32 thread model) and its static runtime, the mingw-w64 CRT and import libraries, binutils
# (as, ld, windres), and CMake, which writes the command lines. A release names these versions.
toolchain() {
  local p
  for p in g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 mingw-w64-i686-dev \
           binutils-mingw-w64-i686 cmake; do
    printf '  %-28s %s\n' "$p" "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo 'not installed')"
  done
}

if [ -n "$built" ]; then
  clone=$(cd "$built" 2>/dev/null && pwd) || fail "no folder $built"
  [ -f "$clone/build/win32/launcher.exe" ] || fail "no build in $built (make it with --keep $built)"
else
  if [ -n "$keep" ]; then
    [ ! -e "$keep" ] || fail "$keep exists already: --keep makes a new folder"
    mkdir -p "$keep"
    clone=$(cd "$keep" && pwd)
  else
    clone=$work/clone
  fi
  commit=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}") || fail "no commit $rev in $repo"
  dirty=$(git -C "$repo" status --porcelain)
  if [ -n "$working_tree" ] && [ -n "$dirty" ]; then
    # A copy of what the next commit would hold: the tracked files as they are now (deleted ones
    # left out) and the untracked ones git does not ignore.
    git -C "$repo" ls-files -z --cached --others --exclude-standard --deduplicate |
      (cd "$repo" && while IFS= read -r -d '' f; do
         [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"
       done) |
      tar -C "$repo" --null -T - -cf - | tar -C "$clone" -xf - || fail "cannot copy $repo to $clone"
    source="the working tree of $repo (HEAD $commit, with uncommitted changes)"
  else
    git clone -q --no-checkout --no-local --upload-pack "$upload_pack" "$repo" "$clone" && git -C "$clone" checkout -q --detach "$commit" ||
      fail "cannot clone commit $commit of $repo into $clone"
    source="commit $commit of $repo"
    if [ -n "$dirty" ] && [ -z "$working_tree" ] && [ "$rev" = HEAD ]; then
      echo "verify-build: note: $repo has uncommitted changes; they are not part of this build"
    fi
  fi
  echo "verify-build: building the win32 launcher of $source in $clone"
  mkdir -p "$clone/build"
  if ! (cd "$clone" && cmake --preset win32 -DKORVAN_CCACHE=OFF && cmake --build --preset win32 --target launcher -j "$(nproc)") \
       >"$clone/build/verify-build.log" 2>&1; then
    tail -n 30 "$clone/build/verify-build.log" >&2
    fail "the build failed (log: $clone/build/verify-build.log)"
  fi
  { echo "$source"; toolchain; } >"$clone/build/verify-build.source"
  [ -z "$keep" ] || echo "verify-build: kept $clone"
fi

source=$(head -n 1 "$clone/build/verify-build.source" 2>/dev/null || echo "the source in $clone")
echo "verify-build: built from $source"
echo "verify-build: with"
tail -n +2 "$clone/build/verify-build.source" 2>/dev/null || toolchain

unsigned=$work/unsigned.exe
if python3 "$repo/scripts/pe-diff.py" --signed "$exe"; then
  # Removing the signature drops the whole certificate table, and whatever follows the table is
  # outside the signed digest too: a payload padded into the table (its size and dwLength grown)
  # or appended after it keeps the signature valid on Windows without EnableCertPaddingCheck and
  # would vanish before the comparison. So the table must be exactly the one signature, ending
  # the file.
  rc=0
  python3 "$repo/scripts/pe-diff.py" --certificate-table "$exe" >"$work/table" || rc=$?
  case $rc in
    0) ;;
    1) echo "verify-build: DIFFERENT: $exe carries more than its Authenticode signature after the build's bytes:"
       sed 's/^/  /' "$work/table"
       exit 1 ;;
    *) exit 2 ;;
  esac
  # The linker writes the true PE checksum and ends the file at a section boundary (a multiple
  # of the 512-byte file alignment), so signing only appends the certificate table and sets the
  # checksum and the table's directory entry; removing the signature recomputes the checksum and
  # gives back the unsigned bytes exactly (tests/sign/test_verify_build.sh checks it).
  osslsigncode remove-signature -in "$exe" -out "$unsigned" >"$work/remove.log" 2>&1 || {
    cat "$work/remove.log" >&2
    fail "cannot remove the signature of $exe"
  }
  echo "verify-build: compared without its Authenticode signature: $exe"
else
  cp "$exe" "$unsigned"
  echo "verify-build: not signed, compared as it is: $exe"
fi

rc=0
python3 "$repo/scripts/pe-diff.py" "$clone/build/win32/launcher.exe" "$unsigned" >"$work/diff" || rc=$?
case $rc in
  0) echo "verify-build: IDENTICAL: $exe is exactly the win32 launcher of $source" ;;
  1) echo "verify-build: DIFFERENT: $exe is not the win32 launcher of $source:"
     sed 's/^/  /' "$work/diff"
     exit 1 ;;
  *) exit 2 ;;
esac
