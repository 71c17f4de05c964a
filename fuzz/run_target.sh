#!/bin/sh
# Runs one fuzz target for SECONDS over its seed corpus with the JSON
# dictionary, keeping what it learns in WORKDIR (never in the repository's
# seeds), and prints one line: target, execs, exec/s, crashes.
# Usage: run_target.sh BINARY CORPUS WORKDIR SECONDS [extra libFuzzer flags]
set -u
bin=$1 corpus=$2 work=$3 seconds=$4
shift 4
here=$(dirname "$0")
name=$(basename "$bin")
# Findings of an earlier run were reported by it; count only this run's.
rm -rf "$work/artifacts"
mkdir -p "$work/corpus" "$work/artifacts"
"$bin" -dict="$here/json.dict" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$corpus" > "$work/log" 2>&1
status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n1)
crashes=$(find "$work/artifacts" -type f | wc -l)
printf '%-24s execs %-12s exec/s %-8s crashes %s\n' "$name" "${execs:-?}" "${rate:-?}" "$crashes"
if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
  tail -n 40 "$work/log"
  find "$work/artifacts" -type f
  exit 1
fi
