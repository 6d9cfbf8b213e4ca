#!/bin/bash
# Headless play without --render: game seconds over wall seconds for each level replay
# (goal >= 1000x). Each replay runs RUNS times from a fresh data folder (a fresh
# installation, as the e2e tests play it), in a scratch folder that takes its screenshots;
# the wall time is the median run's, from starting the simulator's process to its exit.
# The runs are started straight from python (pinned by affinity, not through taskset), so
# the shell's own forks and clock reads are not counted.
#
# Usage: bench/scenes/headless_speed.sh [-c CPUS] [-n RUNS] [SIM] [REPLAY ...]
#   -c CPUS  pin to these processors (taskset list, e.g. 0 or 0-5 or 0,2)
#   -n RUNS  runs per replay (default 9)
#   SIM      default build/release/platform/sim/plumtopia-sim
#   REPLAY   default the church and garden replays of tests/e2e
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cpus="" runs=9
while getopts "c:n:" opt; do
  case $opt in
    c) cpus=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sim=$(realpath "${1:-$here/build/release/platform/sim/plumtopia-sim}")
shift || true
replays=("$@")
[ ${#replays[@]} -gt 0 ] || replays=("$here/tests/e2e/church_full.replay" "$here/tests/e2e/garden_full.replay")
for i in "${!replays[@]}"; do replays[$i]=$(realpath "${replays[$i]}"); done

exec python3 - "$sim" "$cpus" "$runs" "${replays[@]}" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time

sim, cpus, runs, replays = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]

def cpu_list(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out

if cpus:
    os.sched_setaffinity(0, cpu_list(cpus))  # the simulator inherits it
scratch = tempfile.mkdtemp()
try:
    print(f"{'replay':<24} {'game s':>8} {'wall ms':>10} {'x real':>8}")
    for replay in replays:
        data = os.path.join(scratch, "data")
        # The game time the replay reaches, from the simulator's own report.
        report = subprocess.run([sim, "--data", data, replay], cwd=scratch, capture_output=True, text=True)
        shutil.rmtree(data, ignore_errors=True)
        found = re.search(r" ok at ([0-9.]+) s$", report.stdout + report.stderr, re.M)
        if not found:
            sys.exit(f"{replay} did not play to its end")
        game = float(found.group(1))
        walls = []
        for _ in range(runs):
            start = time.perf_counter()
            status = subprocess.run([sim, "--quiet", "--data", data, replay], cwd=scratch).returncode
            walls.append(time.perf_counter() - start)
            shutil.rmtree(data, ignore_errors=True)
            if status != 0:
                sys.exit(f"{replay} failed (status {status})")
        wall = statistics.median(walls)
        print(f"{os.path.basename(replay):<24} {game:8.1f} {wall * 1000:10.1f} {game / wall:7.0f}x")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
