#!/usr/bin/env bash
# render-previews.sh DIST: render the six gauges together as one panel (DIST/previews/panel.png),
# each gauge of DIST/gauges in a typical state into DIST/previews/NAME.png, and the scenarios
# of docs/scenarios as animations, with DIST/bin/gaugehost. Gauges without a preview state
# are skipped.
set -euo pipefail
dist=${1:?usage: render-previews.sh DIST}
mkdir -p "$dist/previews"
docs=$(cd "$(dirname "$0")/../docs" && pwd)

# The six together as one panel window, in cruise (docs/panel.json holds places and values).
echo "preview: panel" >&2
"$dist/bin/gaugehost" panel "$docs/panel.json" --gauges "$dist/gauges" --frames 2 -o "$dist/previews/panel.png" 2>/dev/null

# An aircraft's main panel as panel makers write it (tests/fixture/fs9): size_mm=1024 with the
# height from its background bitmap, our six modules in the simulator's Gauges folder, and one
# gauge it names that is not there, drawn as a placeholder.
echo "preview: aircraft" >&2
fs=$(mktemp -d)
trap 'rm -rf "$fs"' EXIT
cp -r "$docs/../tests/fixture/fs9/." "$fs/"
cp "$dist"/gauges/*.gau "$fs/Gauges/"
"$dist/bin/gaugehost" panel "$fs/Aircraft/Kv_Demo/panel/panel.cfg" --frames 2 -o "$dist/previews/aircraft.png" \
  --set 769=1 --set 61=187 --set 64=5730 --set 74=4630 --set 75=1013.25 --set 76=29.92 --set 624=92.4 \
  --set 643=92.1 --set 631=1787.6 --set 650=1781 --set 625=90.2 --set 644=89.8 --set 567=1500 --set 577=1492 \
  --set 561=644.7 --set 571=646.5 --set 562=10807 --set 572=10700 --set 303=415 --set 304=420 --set 305=610 \
  --set 638=850 --set 657=845 --set 791=6200 --set 752=28.2 --set 751=45.5 --set 824=3000 --set 566=1 \
  --set 576=1 --set 323=20 --set 619=1 --set 614=1392 --set 349=21299 --set 343=18 --set 344=240 --set 84=200 \
  --set 351=636 --set 350=0.015625 --set 341=-2.5 --set 3=14 --set 4=32 --set 23=0x2750 --set 617=0x1850 \
  --set 870=0x2190 --set 871=0x3212 --set 24=0x1030 --set 872=0x0800 --set 27=0x1440 --set 873=0x1620 \
  --set 38=0x7000 --set 16=0x0345 --set 18=0x0105 --set 874=1 --set 877=1 2>/dev/null

# name: the variables of a typical state
declare -A states=(
  [Kv_PitotDial]="--set 61=187 --set 64=5730"
  [Kv_BaroDial]="--set 74=1234 --set 75=1013.25 --set 76=29.92"
  [Kv_InfoStrip]="--set 769=1 --set 64=15974 --set 614=261.08 --set 349=21299 --set 343=18 --set 344=240 --set 84=200 --set 351=636 --set 350=0.015625 --set 341=-2.5 --set 783=0.012926 --set 3=14 --set 4=32"
  [Kv_WarnPanel]="--set 769=1 --set 624=62 --set 643=61 --set 561=600 --set 571=602 --set 562=8000 --set 572=7900 --set 566=1 --set 576=0 --set 304=1500 --set 305=250 --set 303=1500 --set 824=3000 --set 752=28 --set 751=5 --set 323=20 --set 11=1 --set 619=1 --set 369=1"
  # cruise: display on, N1 92 %, ITT 720 C, oil 85 C at 75 psi, 6200 lb at 1695 pph, 280 kt
  [Kv_EngineDeck]="--set 769=1 --set 624=92.4 --set 643=92.1 --set 128=15073 --set 163=15073 --set 625=90.2 --set 644=89.8 --set 631=1787.6 --set 650=1781 --set 567=1500 --set 577=1492 --set 561=644.7 --set 571=646.5 --set 562=10807 --set 572=10700 --set 303=415 --set 304=420 --set 305=610 --set 638=850 --set 657=845 --set 791=6200 --set 61=280 --set 752=28.2 --set 751=45.5"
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
# Motion as animated PNGs, from the scenarios in docs/scenarios: the annunciator's lamp test
# (every caption lit for 100 updates, then dark again) and the engine display on approach as
# the flaps go to 40, the leading-edge flaps running out (also stills after 5, 15 and 30 frames).
for scenario in "$docs"/scenarios/*.json; do
  echo "preview: scenario $(basename "$scenario" .json)" >&2
  "$dist/bin/gaugehost" run "$scenario" --gauges "$dist/gauges" --output-dir "$dist/previews" 2>/dev/null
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
