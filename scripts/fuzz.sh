#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS SEEDS WORK GAUGES_DIR BROKEN_DIR: runs one libFuzzer target for
# SECONDS from its committed seeds (SEEDS/<kind>, where TARGET is fuzz_<kind>) and, for the
# module readers, the modules this build made; new inputs go to WORK/corpus, a crash to
# WORK/crash-*. Ends with what it ran: "fuzz_pe: 12345 inputs in 15 s, 0 findings".
set -uo pipefail
target=${1:?usage: fuzz.sh TARGET SECONDS SEEDS WORK GAUGES_DIR BROKEN_DIR}
seconds=${2:?} seeds=${3:?} work=${4:?} gauges=${5:?} broken=${6:?}
name=$(basename "$target")
kind=${name#fuzz_}
mkdir -p "$work/corpus"
dirs=("$work/corpus" "$seeds/$kind")
if [ "$kind" = pe ]; then
  # Our modules and the broken fixtures, as built.
  mkdir -p "$work/built"
  cp -f "$gauges"/*.gau "$broken"/* "$work/built/" 2>/dev/null
  dirs+=("$work/built")
fi
log=$work/last.log
"$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "${dirs[@]}" >"$log" 2>&1
status=$?
runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$')
if [ $status != 0 ]; then
  echo "$name: FINDING after ${runs:-?} inputs; the input is in $work (crash-*, timeout-*, oom-*):"
  grep -E 'ERROR|SUMMARY|==[0-9]+==|runtime error|Test unit written' "$log" | head -20
  exit 1
fi
echo "$name: ${runs:-?} inputs in $seconds s, 0 findings (corpus $(ls "$work/corpus" | wc -l) new inputs)"
