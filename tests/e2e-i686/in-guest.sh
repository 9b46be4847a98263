#!/usr/bin/env bash
# Inside the emulated 32-bit machine (started by its own init, as root, only loopback): runs the
# rows named in /mnt/out/rows ("NAME COMMAND..." a line, COMMAND relative to the repository),
# as many at a time as the guest has CPUs (or /mnt/out/jobs), then those named in /mnt/out/alone one after the other with
# nothing beside them (the start-up figure). Each row has what scripts/sandbox gives it on the
# host: its own network namespace (its servers' fixed ports are its own), a Wine prefix of its
# own (a throw-away overlay over the prepared one), its own virtual display and wineserver, and
# its own TMPDIR. Each row's output goes to /mnt/out/rows.d/NAME.log; /mnt/out/results gets
# "NAME STATUS SECONDS" a line, in the rows' order.
set -u
out=/mnt/out

if [ "${1:-}" = --row ]; then
  # One row, in its own network namespace: N (its display's number), NAME, COMMAND.
  n=$2 name=$3 cmd=$4
  busybox ip link set lo up
  d=/tmp/rows/$name
  mkdir -p "$d/tmp" "$d/upper" "$d/work" "$d/prefix"
  mount -t overlay korvan-wine -o "lowerdir=/opt/wine-prefix,upperdir=$d/upper,workdir=$d/work" "$d/prefix"
  # The display's number given, so that rows started together never race for one.
  Xvfb ":$((10 + n))" -displayfd 3 -nolock -nolisten tcp -screen 0 1280x1024x24 3>"$d/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 300); do [ -s "$d/display" ] && break; sleep 0.1; done
  start=$(date +%s.%N)
  (
    export TMPDIR=$d/tmp WINEPREFIX=$d/prefix WINEDEBUG=-all DISPLAY=:$(head -n 1 "$d/display")
    export KORVAN_SANDBOX=1 KORVAN_BENCH_INNER=1
    wineserver -p >/dev/null 2>&1
    eval "timeout 600 $cmd"
    status=$?
    wineserver -k >/dev/null 2>&1
    exit "$status"
  ) >"$out/rows.d/$name.log" 2>&1
  status=$?
  secs=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  umount "$d/prefix"
  rm -rf "$d"
  echo "$name $status $secs" >"$out/rows.d/$name.result"
  echo "row $name: status $status, $secs s"
  exit 0
fi

repo=$(cat "$out/repo")
cd "$repo"
# The query host's name, as the sandbox's hosts file gives it on the host (from the form).
{ bash tests/e2e/hosts.sh; echo "127.0.1.1 $(cat /proc/sys/kernel/hostname)"; } >/etc/hosts
printf 'passwd: files\ngroup: files\nhosts: files\n' >/etc/nsswitch.conf
: >/etc/resolv.conf
mkdir -p "$out/rows.d" "$out/shots"
: >"$out/results"
parallel=$(cat "$out/jobs" 2>/dev/null || nproc)
alone=" $(tr '\n' ' ' <"$out/alone" 2>/dev/null) "
echo "guest: $(uname -m), $(wine --version), $(nproc) CPUs, $parallel rows at a time"
row() { # n name command
  unshare --net -- bash "$0" --row "$@"
}
n=0
names=()
while read -r name cmd; do
  [ -n "$name" ] || continue
  n=$((n + 1))
  names+=("$name")
  [[ "$alone" != *" $name "* ]] || continue
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
  row "$n" "$name" "$cmd" </dev/null &
done <"$out/rows"
wait
n=0
while read -r name cmd; do
  [ -n "$name" ] || continue
  n=$((n + 1))
  [[ "$alone" == *" $name "* ]] || continue
  row "$n" "$name" "$cmd" </dev/null
done <"$out/rows"
for name in "${names[@]}"; do
  cat "$out/rows.d/$name.result" 2>/dev/null
done >"$out/results"
