#!/usr/bin/env bash
# make-release.sh DIST OUT: pack what `make` put in DIST into archives a user can unpack:
#   OUT/Kv_Gauges-VERSION.zip                    laid out as the simulator's folder: Gauges/*.gau,
#                                                 and Kv_Gauges/ with README.txt and the previews
#   OUT/gaugehost-VERSION-linux-x86_64.tar.gz    the native host and the sound stand-in beside it
#   OUT/gaugehost-VERSION-windows.zip            gaugehost.exe and the sound stand-in
# VERSION is the one the host reports (gaugehost --version), set once in CMakeLists.txt. The
# README for panel makers is written by the host from the modules themselves.
set -euo pipefail
dist=${1:?usage: make-release.sh DIST OUT}
out=${2:?usage: make-release.sh DIST OUT}
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$dist" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
host="$dist/bin/gaugehost"
version=$("$host" --version | awk '{print $2}')
[ -n "$version" ] || { echo "make-release: $host reports no version" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
modules=("$dist"/gauges/*.gau)

# ---- The gauges, as the simulator's folders ----------------------------------------------------
kit="$stage/Kv_Gauges-$version"
mkdir -p "$kit/Gauges" "$kit/Kv_Gauges/previews"
cp "${modules[@]}" "$kit/Gauges/"
cp "$dist"/previews/*.png "$kit/Kv_Gauges/previews/"
{
  cat <<EOF
Kv gauges $version
==================

Six instruments for the two-dimensional panel of FS2004 (and FS2002): an airspeed indicator,
a backup altimeter, an engine display, an annunciator panel, a radio stack and a mini display.

Installing
----------
Copy the files of the Gauges folder of this archive into the simulator's Gauges folder, then
name a gauge in an aircraft's panel.cfg by its gauge name, which equals its file name:

  [Window00]
  gauge00=Kv_PitotDial!Kv_PitotDial, 10, 10

A gauge line takes x, y and optionally a width and a height in the window's size_mm units;
with one size alone the gauge keeps its proportions. Each gauge also looks for the
"GaugeSound" library, and works the same without it.

The previews folder shows each gauge in a typical state.

The gauges, one by one
----------------------
For each: its natural size, a ready panel.cfg line, the simulator variables it reads (by
token, with the unit it assumes), and its clickable areas with the key event each sends.
Written by gaugehost describe from the modules in this archive.

EOF
  "$host" describe "${modules[@]}"
} >"$kit/Kv_Gauges/README.txt"
sed -i 's/$/\r/' "$kit/Kv_Gauges/README.txt"   # read on Windows, in Notepad too
# Unpacked in the simulator's folder, Gauges/ lands on its own Gauges folder.
(cd "$kit" && cmake -E tar cf "$out/Kv_Gauges-$version.zip" --format=zip Gauges Kv_Gauges)

# ---- The host, for Linux and for Windows -------------------------------------------------------
hostReadme() {
  cat <<EOF
gaugehost $version: loads FS2004/FS2002 panel gauge modules (*.gau), drives them as the
simulator does, draws and clicks them, validates them and shows whole panels.

  $1 info Kv_PitotDial.gau
  $1 render Kv_PitotDial.gau --set 61=187 --scale 2 -o pitot.png
  $1 panel Aircraft/Foo/panel/panel.cfg -o window.png
  $1 validate *.gau
  $1 serve panel.json --feed udp://127.0.0.1:5500 --map flightgear/kv-gauges-map.json
  $1 --help

Keep GaugeSound.dll beside $1: the modules find their sound library there. flightgear/
holds the protocol file FlightGear reads (copy Protocol/ into its data folder) and the map;
flightgear/README.md says how to fly the panel.
EOF
}
linux="$stage/gaugehost-$version-linux-x86_64"
mkdir -p "$linux"
cp "$host" "$dist/bin/GaugeSound.dll" "$linux/"
cp -r "$dist/flightgear" "$linux/"
hostReadme gaugehost >"$linux/README.txt"
tar -C "$stage" -czf "$out/gaugehost-$version-linux-x86_64.tar.gz" "gaugehost-$version-linux-x86_64"

windows="$stage/gaugehost-$version-windows"
mkdir -p "$windows"
cp "$dist/bin/gaugehost.exe" "$dist/bin/GaugeSound.dll" "$windows/"
cp -r "$dist/flightgear" "$windows/"
hostReadme gaugehost.exe | sed 's/$/\r/' >"$windows/README.txt"
(cd "$stage" && cmake -E tar cf "$out/gaugehost-$version-windows.zip" --format=zip "gaugehost-$version-windows")

for f in "Kv_Gauges-$version.zip" "gaugehost-$version-linux-x86_64.tar.gz" "gaugehost-$version-windows.zip"; do
  echo "wrote $out/$f" >&2
done
