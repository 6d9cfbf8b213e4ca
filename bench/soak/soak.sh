#!/usr/bin/env bash
# The long soak: EVENTS random events (default 100,000) kept inside each scene of
# tests/e2e/soak/scenes.txt, under the sanitizer build, then the scene's replay in the same
# data folder. Reports per scene: events per second, faults (sanitizer reports, fatal
# signals, internal faults), leaks (LeakSanitizer reports) and whether the replay still ends.
# Usage: bench/soak/soak.sh [-n EVENTS] [-b BUILD_DIR (build/asan-ubsan)] [-s SEED] [SCENE ...]
set -uo pipefail
cd "$(dirname "$0")/../.."
events=100000 build=build/asan-ubsan seed=5
while getopts "n:b:s:" opt; do
  case $opt in
    n) events=$OPTARG ;;
    b) build=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) sed -n 6p "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sim=$build/platform/sim/plumtopia-sim
[ -x "$sim" ] || { echo "no $sim: build the ${build#build/} preset first" >&2; exit 2; }
table=tests/e2e/soak/scenes.txt
work=$build/soak-bench
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
printf '%-14s %8s %9s %9s %7s %6s %8s %s\n' scene events seconds events/s faults leaks replay re-entered
while read -r scene reach replay; do
  [[ -z $scene || $scene == \#* ]] && continue
  if [ $# -gt 0 ] && [[ " $* " != *" $scene "* ]]; then continue; fi
  rm -rf "$work/$scene" && mkdir -p "$work/$scene"
  log=$work/$scene/soak.log
  script=$PWD/tests/e2e/soak/$reach
  if [[ $reach == *@* ]]; then
    # REPLAY@SCENE: that level replay up to where it expects SCENE.
    script=$(cd "$work/$scene" && pwd)/reach.replay
    sed "/^expect scene ${reach#*@}\$/q" "tests/e2e/${reach%@*}" >"$script"
  fi
  start=$(date +%s.%N)
  (cd "$work/$scene" && "$OLDPWD/$sim" --quiet --data data --seed "$seed" --soak "$events" "$script") >"$log" 2>&1
  rc=$?
  end=$(date +%s.%N)
  seconds=$(echo "$end - $start" | bc)
  leaks=$(grep -c 'ERROR: LeakSanitizer' "$log")
  faults=$(grep -cE 'ERROR: AddressSanitizer|runtime error:|internal fault' "$log")
  [ $rc -ne 0 ] && [ "$faults" -eq 0 ] && [ "$leaks" -eq 0 ] && faults=1
  sent=$(sed -n 's/^soak: \([0-9]*\) events sent.*/\1/p' "$log")
  reentered=$(sed -n 's/.*re-entered \([0-9]*\) times.*/\1/p' "$log")
  after=-
  if [ -n "${replay:-}" ]; then
    if (cd "$work/$scene" && "$OLDPWD/$sim" --quiet --data data "$OLDPWD/tests/e2e/$replay") >>"$log" 2>&1; then
      after=ends
    else
      after=STUCK
      status=1
    fi
  fi
  rate=$(echo "${sent:-0} / $seconds" | bc)
  printf '%-14s %8s %9.1f %9s %7s %6s %8s %s\n' "$scene" "${sent:-0}" "$seconds" "$rate" "$faults" "$leaks" \
    "$after" "${reentered:--}"
  [ "$faults" -eq 0 ] && [ "$leaks" -eq 0 ] && [ "${sent:-0}" = "$events" ] || status=1
done <"$table"
exit $status
