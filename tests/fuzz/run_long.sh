#!/usr/bin/env bash
# Long fuzzing runs: every fuzz target (or those named) for SECONDS each, from its seed corpus,
# keeping what it finds in the build's corpus folder. Reports runs and findings per target.
# Usage: tests/fuzz/run_long.sh [-t SECONDS] [-b BUILD_DIR] [-j JOBS] [TARGET ...]
#   TARGET: plist, replay, settings, image (default: all); BUILD_DIR: build/release.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=600 build=build/release jobs=1
while getopts "t:b:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n 2,5p "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(plist replay settings image)
declare -A max_len=([plist]=8192 [replay]=4096 [settings]=2048 [image]=65536)
status=0
printf '%-10s %12s %10s %s\n' target runs findings log
for t in "${targets[@]}"; do
  fuzzer=$build/tests/fuzz/$t-fuzzer
  [ -x "$fuzzer" ] || { echo "no $fuzzer: build the $build tree with clang installed" >&2; exit 2; }
  corpus=$build/tests/fuzz/corpus_$t findings=$build/tests/fuzz/findings_$t log=$build/tests/fuzz/long_$t.log
  mkdir -p "$corpus" "$findings"
  rc=0
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  rm -f fuzz-*.log
  ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len="${max_len[$t]}" \
    "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "tests/fuzz/corpus_$t" >"$log" 2>&1 || rc=$?
  # With several jobs, each one writes its own fuzz-N.log.
  [ "$jobs" -gt 1 ] && cat fuzz-*.log >>"$log" 2>/dev/null
  runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  found=$(find "$findings" -type f | wc -l)
  printf '%-10s %12s %10s %s\n' "$t" "$runs" "$found" "$log"
  [ "$rc" -eq 0 ] && [ "$found" -eq 0 ] || status=1
done
rm -f fuzz-*.log
exit $status
