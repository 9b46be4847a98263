# Sourced: find_program NAME [HINT] prints NAME's full path, looked up where Debian installs it
# whatever the caller's PATH: PATH first (a newer one there wins), then the system's sbin
# folders, where Debian puts servers and tools like mkfs.ext4 (on root's PATH and the one sudo
# gives, not on a normal user's login shell's). When NAME is in none it prints nothing, says on
# stderr which program (HINT: what provides it) and every folder it looked in, and returns 1.
# scripts/lib/find_program.py does the same for the Python suites.
#
#   nginx=$(find_program nginx "Debian's nginx") || exit 1
find_program_sbin_dirs=(/usr/local/sbin /usr/sbin /sbin)

find_program() { # name [hint]
  local name=$1 hint=${2:-} dir dirs=() seen=:
  if [[ $name == */* ]]; then
    [ -f "$name" ] && [ -x "$name" ] && { printf '%s\n' "$name"; return 0; }
    echo "$name: not an executable file${hint:+ ($hint)}" >&2
    return 1
  fi
  local path_dirs=()
  IFS=: read -ra path_dirs <<<"$PATH"
  for dir in "${path_dirs[@]}" "${find_program_sbin_dirs[@]}"; do
    [ -n "$dir" ] && [[ $seen != *":$dir:"* ]] || continue
    seen+=$dir:
    dirs+=("$dir")
    if [ -f "$dir/$name" ] && [ -x "$dir/$name" ]; then
      printf '%s\n' "$dir/$name"
      return 0
    fi
  done
  local list
  list=$(printf '%s, ' "${dirs[@]}")
  echo "no program $name${hint:+ ($hint)}: looked in ${list%, }" >&2
  return 1
}
