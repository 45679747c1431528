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
  [Kv_InfoStrip]="--set 769=1 --set 64=15974 --set 614=261.08 --set 349=21299 --set 343=18 --set 344=240 --set 84=200 --set 351=636 --set 350=0.015625 --set 341=-2.5 --set 783=0.012926 --set 3=14 --set 4=32"
  [Kv_WarnPanel]="--set 769=1 --set 624=62 --set 643=61 --set 561=600 --set 571=602 --set 562=8000 --set 572=7900 --set 566=1 --set 576=0 --set 304=1500 --set 305=250 --set 303=1500 --set 824=3000 --set 752=28 --set 751=5 --set 323=20 --set 11=1 --set 619=1 --set 369=1"
)
for gau in "$dist"/gauges/*.gau; do
  name=$(basename "$gau" .gau)
  [ -n "${states[$name]:-}" ] || continue
  echo "preview: $name" >&2
  # shellcheck disable=SC2086
  "$dist/bin/gaugehost" render "$gau" ${states[$name]} --frames 2 --scale 2 -o "$dist/previews/$name.png"
done
# The annunciator during its lamp test: every caption lit.
if [ -f "$dist/gauges/Kv_WarnPanel.gau" ]; then
  echo "preview: Kv_WarnPanel lamp test" >&2
  "$dist/bin/gaugehost" run "$dist/gauges/Kv_WarnPanel.gau" set:769=1 frame click:573,284 frame:3 --scale 2 \
    "render:$dist/previews/Kv_WarnPanel-lamp-test.png" >/dev/null
fi
