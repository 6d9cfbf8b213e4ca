#!/bin/bash
# Headless play without --render: game seconds over wall seconds for each level replay
# (goal >= 1000x). Each replay runs RUNS times from a fresh data folder (a fresh
# installation, as the e2e tests play it), in a scratch folder that takes its screenshots;
# the wall time is the median run's, process start-up included.
#
# Usage: bench/scenes/headless_speed.sh [-c CPUS] [-n RUNS] [SIM] [REPLAY ...]
#   -c CPUS  pin to these processors (taskset list, e.g. 0 or 0-5)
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
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-24s %8s %10s %8s\n' replay "game s" "wall ms" "x real"
for replay in "${replays[@]}"; do
  replay=$(realpath "$replay")
  # The game time the replay reaches, from the simulator's own report.
  game=$(cd "$scratch" && "$sim" --data "$scratch/data" "$replay" 2>&1 | sed -n 's/.* ok at \([0-9.]*\) s$/\1/p')
  rm -rf "$scratch/data"
  [ -n "$game" ] || { echo "$replay did not play to its end" >&2; exit 1; }
  times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    (cd "$scratch" && "${pin[@]}" "$sim" --quiet --data "$scratch/data" "$replay")
    end=$(date +%s%N)
    rm -rf "$scratch/data"
    times+=($(((end - start) / 1000)))
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  awk -v name="$(basename "$replay")" -v game="$game" -v us="$median" \
    'BEGIN { printf "%-24s %8.1f %10.1f %7.0fx\n", name, game, us / 1000, game / (us / 1e6) }'
done
