#!/usr/bin/env bash
# flightgear-files.sh DIST: what a FlightGear user needs beside gaugehost, into DIST/flightgear:
# the feed's map (docs/flightgear/kv-gauges-map.json) and the protocol file made from it by
# DIST/bin/gaugehost, in a Protocol/ folder as FlightGear's data folder has one.
set -euo pipefail
dist=${1:?usage: flightgear-files.sh DIST}
docs=$(cd "$(dirname "$0")/../docs" && pwd)
mkdir -p "$dist/flightgear/Protocol"
cp "$docs/flightgear/kv-gauges-map.json" "$docs/flightgear/README.md" "$dist/flightgear/"
"$dist/bin/gaugehost" protocol --map "$docs/flightgear/kv-gauges-map.json" -o "$dist/flightgear/Protocol/kv-gauges.xml" 2>/dev/null
echo "flightgear: $dist/flightgear/Protocol/kv-gauges.xml and the map" >&2
