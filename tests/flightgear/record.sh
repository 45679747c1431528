#!/usr/bin/env bash
# record.sh GAUGEHOST MAP OUT: flies kv-twin in FlightGear and records the flight with the map's
# protocol to OUT: an in-air start at 6000 ft and 240 kt, a climb at 900 ft/min, a turn from
# heading 90 to 150, the flaps out to half and in again, about 35 seconds. The recording in
# tests/fixture/flight/climb-turn.txt was made with
#   tests/flightgear/record.sh build/native/bin/gaugehost docs/flightgear/kv-gauges-map.json \
#     tests/fixture/flight/climb-turn.txt
set -euo pipefail
gaugehost=${1:?usage: record.sh GAUGEHOST MAP OUT} map=${2:?} out=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
mkdir -p "$tmp/Protocol"
"$gaugehost" protocol --map "$map" -o "$tmp/Protocol/kv-gauges.xml"
port=$((20000 + RANDOM % 20000))
setsid "$here/fgfs.sh" "$tmp" --generic=file,out,10,"$tmp/flight.txt",kv-gauges --telnet=$port >"$tmp/fgfs.log" 2>&1 &
fg=$!
trap 'kill -- -$fg 2>/dev/null || true; sleep 1; kill -9 -- -$fg 2>/dev/null || true; rm -rf "$tmp"' EXIT

# The flight has begun once its lines carry a time.
started=""
for _ in $(seq 1 240); do
  started=$(awk -F'\t' '$1 > 0.5 { print $1; exit }' "$tmp/flight.txt" 2>/dev/null || true)
  [ -n "$started" ] && break
  sleep 0.5
done
[ -n "$started" ] || { echo "record.sh: FlightGear sent nothing within two minutes" >&2; tail -20 "$tmp/fgfs.log" >&2; exit 1; }

exec 3<>"/dev/tcp/127.0.0.1/$port"
set_property() { printf 'set %s %s\r\n' "$1" "$2" >&3; }
sleep 5;  set_property /autopilot/kv-twin/heading-deg 150
sleep 3;  set_property /controls/flight/flaps 0.5
sleep 12; set_property /controls/flight/flaps 0
sleep 15
exec 3>&-
# From the first line of the flight on; FlightGear's lines before it carry no time.
awk -F'\t' -v from="$started" '$1 >= from' "$tmp/flight.txt" >"$out"
echo "record.sh: $(wc -l <"$out") lines, $(awk -F'\t' 'NR == 1 { a = $1 } END { print $1 - a }' "$out") s, in $out"
