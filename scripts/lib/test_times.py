#!/usr/bin/env python3
"""Where the tests' time went, for the summary of scripts/test.sh.

  test_times.py LOGS            the breakdown of each ctest stage of a run whose logs are in LOGS
  test_times.py --costs LOGS    tests/costs.txt made again from that run

For each stage: its tests' wall time added up (from ctest's log), and for the tests run through
scripts/sandbox (every Wine, TLS, proxy, server and end-to-end row: LOGS/times/STAGE/, one file a
run) their CPU time and the rest, their time off the CPU: fixed sleeps, waits for a bound to
expire or for a peer, and waits for a CPU on a busy machine. Then the slowest tests, each with its
CPU and off-CPU seconds where recorded.
"""
import os
import re
import sys

STAGES = [  # (name in the summary, ctest log, folder of sandbox records)
    ("native and Wine", "ctest-native.log", "native"),
    ("sanitizers", "ctest-sanitize.log", "sanitize"),
    ("maker's rows", "maker.log", "maker"),
]
LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*+)?([A-Za-z][A-Za-z ()]*?)\s+([\d.]+) sec")
SLOWEST = 12


def ctest_times(path):
    times = {}
    try:
        with open(path, errors="replace") as f:
            for line in f:
                m = LINE.match(line)
                if m:
                    times[m.group(1)] = float(m.group(3))
    except OSError:
        pass
    return times


def seconds(text):  # bash's "1m2.500s"
    m = re.fullmatch(r"(\d+)m([\d.]+)s", text)
    return int(m.group(1)) * 60 + float(m.group(2)) if m else 0.0


def sandbox_records(folder):
    records = {}
    try:
        names = os.listdir(folder)
    except OSError:
        return records
    for name in names:
        try:
            with open(os.path.join(folder, name), errors="replace") as f:
                test, wall_ns, cpu = f.read().rstrip("\n").split("\t")
        except (OSError, ValueError):
            continue
        parts = cpu.split()
        used = sum(seconds(p) for p in parts[:2])
        wall = int(wall_ns) / 1e9
        # A test that starts several sandboxes one after another: their times add up.
        old = records.get(test, (0.0, 0.0))
        records[test] = (old[0] + wall, old[1] + used)
    return records


def summary(logs):
    out = []
    for title, log, folder in STAGES:
        walls = ctest_times(os.path.join(logs, log))
        records = sandbox_records(os.path.join(logs, "times", folder))
        if not walls and not records:
            continue
        total = sum(walls.values())
        s_wall = sum(w for w, _ in records.values())
        s_cpu = sum(c for _, c in records.values())
        out.append(f"  {title}: {len(walls)} tests, {total:,.0f} s of test time added up; "
                   f"{len(records)} run in the sandbox: {s_wall:,.0f} s, of it {s_cpu:,.0f} s on a CPU "
                   f"and {max(s_wall - s_cpu, 0):,.0f} s off it")
        slow = sorted(walls.items(), key=lambda kv: -kv[1])[:SLOWEST]
        for test, wall in slow:
            if test in records:
                cpu = records[test][1]
                out.append(f"    {wall:7.1f} s  {test}  (CPU {cpu:.1f} s, off it {max(wall - cpu, 0):.1f} s)")
            else:
                out.append(f"    {wall:7.1f} s  {test}")
    if out:
        print("where the tests' time went (off the CPU: sleeps, waits for a bound or a peer, "
              "and for a CPU on a busy machine):")
        print("\n".join(out))


def costs(logs):
    walls = ctest_times(os.path.join(logs, "ctest-native.log"))
    print("# The seconds each long test took in a measured run, for ctest's COST (cmake/Korvan.cmake): a")
    print("# parallel run starts the long ones first. Made again from a run of scripts/test.sh with")
    print("#   python3 scripts/lib/test_times.py --costs build/logs >tests/costs.txt")
    print("# Tests not named here are taken as short.")
    for test, wall in sorted(walls.items()):
        if wall >= 5:
            print(f"{test} {wall:.0f}")


def main(argv):
    if len(argv) == 3 and argv[1] == "--costs":
        costs(argv[2])
    elif len(argv) == 2:
        summary(argv[1])
    else:
        print(__doc__.strip().splitlines()[2:4], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
