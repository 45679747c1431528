#!/usr/bin/env bash
# render-previews.sh DIST: render each gauge of DIST/gauges in a typical state into
# DIST/previews/NAME.png with DIST/bin/gaugehost. Gauges without a preview state are skipped.
set -euo pipefail
dist=${1:?usage: render-previews.sh DIST}
mkdir -p "$dist/previews"
# name: the variables of a typical state
declare -A states=(
  [Kv_PitotDial]="--set 61=187 --set 64=5730"
  [Kv_BaroDial]="--set 74=1234 --set 75=1013.25 --set 76=29.92"
  [Kv_TunerBank]="--set 769=1 --set 23=0x2750 --set 617=0x1850 --set 870=0x2190 --set 871=0x3212
                  --set 24=0x1030 --set 872=0x0800 --set 27=0x1440 --set 873=0x1620 --set 38=0x7000
                  --set 16=0x0345 --set 18=0x0105 --set 874=1 --set 877=1"
)
for gau in "$dist"/gauges/*.gau; do
  name=$(basename "$gau" .gau)
  [ -n "${states[$name]:-}" ] || continue
  echo "preview: $name" >&2
  # shellcheck disable=SC2086
  "$dist/bin/gaugehost" render "$gau" ${states[$name]} --frames 2 --scale 2 -o "$dist/previews/$name.png"
done

# The radio stack also dark (display power off) and with its 42 tuning areas outlined.
stack="$dist/gauges/Kv_TunerBank.gau"
if [ -f "$stack" ]; then
  echo "preview: Kv_TunerBank off, areas" >&2
  # shellcheck disable=SC2086
  "$dist/bin/gaugehost" render "$stack" ${states[Kv_TunerBank]} --set 769=0 --frames 2 --scale 2 \
    -o "$dist/previews/Kv_TunerBank-off.png"
  # shellcheck disable=SC2086
  "$dist/bin/gaugehost" render "$stack" ${states[Kv_TunerBank]} --frames 2 --scale 3 --areas \
    -o "$dist/previews/Kv_TunerBank-areas.png"
fi
