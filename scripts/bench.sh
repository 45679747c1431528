#!/usr/bin/env bash
# bench.sh: run the benchmark of each build this machine can run and print one table.
#   scripts/bench.sh [MIN_TIME]     (seconds a benchmark runs at least; default 0.5)
#   BENCH_REPETITIONS=N             runs of each benchmark, whose median the table gives (default 3:
#                                   a shared machine's figures move from one run to the next)
#   SERVE_BENCH_SECONDS=N           how long ten viewers watch the live server (default 60)
# The 32-bit Linux build times the floor (the module's callbacks called straight) and the
# in-process host, where this machine runs 32-bit programs natively; the native build times
# the emulating host, drawing, ImageMagick and encoding, then prints the table of both.
set -euo pipefail
cd "$(dirname "$0")/.."
min=${1:-0.5}
repeat=(--benchmark_repetitions="${BENCH_REPETITIONS:-3}" --benchmark_report_aggregates_only=true)
out=build/bench
mkdir -p "$out"
rm -f "$out/linux32.json" "$out/native.json"
echo "bench: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%F)"
if [ "$(scripts/run32-probe.sh)" = native ] && [ -x build/linux32/bin/gauge_bench ]; then
  build/linux32/bin/gauge_bench --gauges build/linux32/gauges --panel docs/panel.json --benchmark_min_time="$min" "${repeat[@]}" \
    --benchmark_out="$out/linux32.json" --benchmark_out_format=json
else
  echo "bench: the floor (a) and the in-process host (b) are not timed: this machine does not run 32-bit programs natively" >&2
fi
floor=()
[ -f "$out/linux32.json" ] && floor=(--floor "$out/linux32.json")
build/native/bin/gauge_bench --gauges build/native/pe/gauges --panel docs/panel.json --benchmark_min_time="$min" "${repeat[@]}" \
  --benchmark_out="$out/native.json" --benchmark_out_format=json "${floor[@]}"
# The live server with a flight feed and ten cockpit displays (SERVE_BENCH_SECONDS, default
# 60; 3600 for the hour its memory is checked over).
node tests/bench/serve_bench.mjs dist/bin/gaugehost build/native/pe/gauges . "${SERVE_BENCH_SECONDS:-60}" 10
