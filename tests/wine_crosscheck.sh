#!/usr/bin/env bash
# wine_crosscheck.sh RUN32 WINERUN GAUGEHOST_EXE GAUGEHOST GAUGES_DIR: drives the same frames,
# values and clicks through the Windows host under Wine (the modules in process, on the real
# CPU) and through the native host (the modules in the emulated CPU), and requires the two to
# agree exactly: texts, returned values, flags, visibility, refreshes and key events.
# Only where this machine runs 32-bit programs natively; elsewhere it is skipped (77).
set -uo pipefail
run32=$1 winerun=$2 exe=$3 native=$4 gauges=$5
if [ "$run32" != native ]; then
  echo "skipped: this machine does not run 32-bit programs natively, so Wine cannot serve"; exit 77
fi
command -v wine >/dev/null || { echo "skipped: Wine is not installed (scripts/setup-deps.sh installs it here)"; exit 77; }
tmp=$(mktemp -d)
"$winerun" --start-server
trap '"$winerun" --stop-server; rm -rf "$tmp"' EXIT

# Per gauge: typical values, values beyond every clamp, frames, clicks on its areas.
declare -A steps=(
  [Kv_PitotDial]="set:61=187 set:64=5730 frame:2 set:61=451 set:64=-20480 frame set:61=-1e300 set:64=1e300 frame"
  [Kv_BaroDial]="set:74=1234.4 set:75=1013.25 set:76=29.92 frame click:26,135 set:74=-50 frame:2 click:5,5 set:74=1e12 frame"
  [Kv_EngineDeck]="set:769=1 set:624=104.6 set:643=-3 set:128=20000 set:631=2500 set:561=671.67 set:562=10000 set:791=3000 set:638=600 set:657=600 set:61=240 set:328=16384 frame:30 set:328=2458 set:791=0 set:638=0 set:657=0 frame:30"
  [Kv_WarnPanel]="set:769=1 set:887=1 set:561=671.69 set:562=2881.84 set:751=-1.5 frame:19 click:573,284 frame:3 set:751=-0.5 set:769=0 frame click:573,284 frame"
  [Kv_TunerBank]="set:769=1 set:23=int:0x2750 set:617=int:0x1850 set:38=int:0x7700 set:16=int:0x0399 set:18=int:0x0105 set:874=1 frame:2 click:80,58 click:10,55 frame click:85,150 frame set:617=int:0xFFFF set:769=0.5 frame"
  [Kv_InfoStrip]="set:769=1 set:64=16384 set:614=62.78 set:349=16000 set:343=7 set:344=10 set:84=350 set:351=-624 set:350=-0.01 set:341=-5.3 set:783=-0.000001 set:3=9 set:4=5 frame:2 set:614=-30 set:769=0 frame"
)
fail=0 checks=0
for name in "${!steps[@]}"; do
  gau=$gauges/$name.gau
  checks=$((checks + 1))
  # shellcheck disable=SC2086
  "$native" run --json "$gau" ${steps[$name]} > "$tmp/$name.emulated.json" 2> "$tmp/$name.emulated.err"
  # shellcheck disable=SC2086
  "$winerun" "$exe" run --json "$gau" ${steps[$name]} > "$tmp/$name.wine.json" 2> "$tmp/$name.wine.err"
  if [ ! -s "$tmp/$name.emulated.json" ] || ! cmp -s "$tmp/$name.emulated.json" "$tmp/$name.wine.json"; then
    echo "FAIL $name: the emulated and the in-process runs differ"
    diff "$tmp/$name.wine.json" "$tmp/$name.emulated.json" | head -20 | sed 's/^/  | /'
    cat "$tmp/$name.emulated.err" "$tmp/$name.wine.err" | head -5 | sed 's/^/  ! /'
    fail=$((fail + 1))
  else
    echo "ok   $name: $(grep -c '"refresh"' "$tmp/$name.emulated.json") refreshes, $(grep -c '"keyEvent"' "$tmp/$name.emulated.json") key events, identical"
  fi
done
echo "$((checks - fail)) passed, $fail failed"
[ $fail = 0 ]
