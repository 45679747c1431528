#!/usr/bin/env bash
# dist_test.sh DIST RELEASE: what users get, tested as they use it. The README's commands run
# against the installed tree (DIST/bin/gaugehost beside its sound stand-in, DIST/gauges), on
# panels written the way aircraft write them; the release archives unpack to what they promise
# and their host runs from where it was unpacked.
set -uo pipefail
dist=$(cd "${1:?usage: dist_test.sh DIST RELEASE}" && pwd)
release=$(cd "${2:?usage: dist_test.sh DIST RELEASE}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
host=$dist/bin/gaugehost
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/tests/expect.sh"

g=$dist/gauges
cd "$tmp"
# ---- The README's commands on the installed tree ----------------------------------------------
expect version 0 '^gaugehost [0-9]+\.[0-9]+\.[0-9]+$' -- "$host" --version
expect help 0 'Subcommands:' -- "$host" --help
expect info 0 '^tooltip: "Backup-Altimeter"$' -- "$host" info "$g/Kv_BaroDial.gau"
expect info-json 0 '"name": "Kv_PitotDial"' -- "$host" info --json "$g/Kv_PitotDial.gau"
expect render 0 'wrote pitot.png' -- "$host" render "$g/Kv_PitotDial.gau" --set 61=187 --set 64=5730 --scale 2 -o pitot.png
check render-png png pitot.png
expect render-json 0 '"text": "0187"' -- "$host" render "$g/Kv_PitotDial.gau" --set 61=187 --frames 10 --json -o out.png
expect bench 0 'instructions per frame' -- "$host" bench "$g/Kv_EngineDeck.gau" --set 769=1 --frames 20
expect click 0 '^0x10030 0$' -- "$host" click "$g/Kv_BaroDial.gau" 26 135 12 135
expect click-outside 0 '^click 12,135: no clickable area there, nothing sent$' -- "$host" click "$g/Kv_BaroDial.gau" 26 135 12 135
expect areas 0 'wrote areas.png' -- "$host" render "$g/Kv_BaroDial.gau" --areas --scale 3 -o areas.png
expect radios 0 '"text": "118.52"' -- "$host" run "$g/Kv_TunerBank.gau" --json set:769=1 set:617=0x1850 frame click:80,58 frame
expect steps 0 '^0x10030 0$' -- "$host" run "$g/Kv_BaroDial.gau" set:74=1234 frame click:26,135 frame:5 render:after.png
check steps-png png after.png
expect panel-json 0 '"gauge": "Kv_TunerBank"' -- "$host" panel "$here/docs/panel.json" --gauges "$g" --set 61=320 --click 700,520 --json -o p.png
expect scenario 0 'wrote .*Kv_EngineDeck-flaps.png' -- "$host" run "$here/docs/scenarios/engine-flaps.json" --gauges "$g" --output-dir out
check scenario-animation grep -qa acTL out/Kv_EngineDeck-flaps.png
expect describe 0 'panel.cfg: gauge00=Kv_TunerBank!Kv_TunerBank, 0, 0, 208, 256' -- "$host" describe "$g/Kv_TunerBank.gau"
# The six modules validate without an error, with the sound stand-in found beside the host.
expect validate 0 '"Kv_InfoStrip": 0 errors' -- "$host" validate "$g"/*.gau
expect not-a-module 2 'not a PE32 module' -- "$host" info /etc/passwd

# The live panel, as the README starts it: the URL printed, the page and a frame served, a
# clean stop on SIGTERM (the page itself is driven in Chromium by the serve_e2e test).
http_get() {  # http_get PORT PATH: the response, through bash's own /dev/tcp
  exec 7<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&7
  timeout 10 cat <&7
  exec 7<&-
}
"$host" serve "$here/docs/panel.json" --gauges "$g" --port 0 >serve.out 2>&1 &
serve_pid=$!
for _ in $(seq 100); do grep -q 'http://' serve.out && break; sleep 0.1; done
port=$(grep -o 'http://127.0.0.1:[0-9]*' serve.out | head -1 | sed 's/.*://')
check serve-url test -n "$port"
if [ -n "$port" ]; then
  check serve-page eval 'http_get "$port" / | grep -q "<title>gaugehost serve</title>"'
  check serve-layout eval 'http_get "$port" /api/layout | grep -q "\"gauge\":\"Kv_TunerBank\""'
  check serve-frame eval 'http_get "$port" /frame.png | grep -qa PNG'
fi
kill -TERM "$serve_pid"
wait "$serve_pid"
check serve-stops-cleanly test $? -eq 0
check serve-says-stopped grep -q 'gaugehost: stopped' serve.out

# A recorded FlightGear flight, replayed through the panel with the map as installed.
expect replay 0 'wrote .*flight.jsonl' -- "$host" run "$here/docs/panel.json" --gauges "$g" \
  --replay "$here/tests/fixture/flight/climb-turn.txt" --map "$dist/flightgear/kv-gauges-map.json" --log flight.jsonl \
  --output-dir out
check replay-log grep -q '"replay":{"line":1' out/flight.jsonl
# The map's table in docs/flightgear/README.md is the map's own, as `protocol --table` prints it.
map_table_in_readme() {
  local table
  table=$("$host" protocol --map "$here/docs/flightgear/kv-gauges-map.json" --table) || return 1
  [ "$(tail -n "$(printf '%s\n' "$table" | wc -l)" "$here/docs/flightgear/README.md")" = "$table" ]
}
check flightgear-table map_table_in_readme
check flightgear-protocol cmp -s "$dist/flightgear/Protocol/kv-gauges.xml" \
  <("$host" protocol --map "$here/docs/flightgear/kv-gauges-map.json" 2>/dev/null)

# ---- An aircraft folder of the simulator, with our modules in its Gauges folder --------------
fs=$tmp/fs9
cp -r "$here/tests/fixture/fs9" "$fs"
cp "$g"/*.gau "$fs/Gauges/"
cfg=$fs/Aircraft/Kv_Demo/panel/panel.cfg
expect aircraft 0 'warning: .*panel.cfg:25: Cessna!Clock: missing' -- "$host" panel "$cfg" --set 769=1 -o window.png
check aircraft-png png window.png
expect aircraft-list 0 '^Vcockpit01 "\$VC01": 256 x 256' -- "$host" panel "$cfg" --list
expect aircraft-title 0 'KingAir Radios!ADF Radio' -- "$host" panel "$cfg" --window "Radio Stack" --json -o radio.png
expect aircraft-alias 0 'wrote alias.png' -- "$host" panel "$fs/Aircraft/Kv_Demo_Alias/panel/panel.cfg" -o alias.png
expect aircraft-strict 1 'error: .*Cessna!Clock: missing' -- "$host" panel "$cfg" --strict -o strict.png

# ---- The release -------------------------------------------------------------------------------
version=$("$host" --version | awk '{print $2}')
kit=$release/Kv_Gauges-$version.zip
check kit-exists test -f "$kit"
mkdir sim && (cd sim && cmake -E tar xf "$kit")
for m in Kv_PitotDial Kv_BaroDial Kv_EngineDeck Kv_WarnPanel Kv_TunerBank Kv_InfoStrip; do
  check "kit-$m" cmp -s "sim/Gauges/$m.gau" "$g/$m.gau"
  check "kit-readme-$m" grep -q "^panel.cfg: gauge00=$m!$m, 0, 0, " sim/Kv_Gauges/README.txt
done
check kit-readme-events grep -q '0x10067 COM1 standby: fraction up' sim/Kv_Gauges/README.txt
check kit-readme-variables grep -q '  769  display power' sim/Kv_Gauges/README.txt
check kit-previews test -f sim/Kv_Gauges/previews/Kv_TunerBank.png
mkdir linux && tar -C linux -xzf "$release/gaugehost-$version-linux-x86_64.tar.gz"
unpacked=linux/gaugehost-$version-linux-x86_64
check linux-sound test -f "$unpacked/GaugeSound.dll"
expect linux-host 0 "^gaugehost $version\$" -- "$unpacked/gaugehost" --version
expect linux-validate 0 '"Kv_PitotDial": 0 errors' -- "$unpacked/gaugehost" validate sim/Gauges/Kv_PitotDial.gau
check linux-self-contained sh -c "! ldd '$unpacked/gaugehost' | grep -q unicorn"
check linux-flightgear test -f "$unpacked/flightgear/Protocol/kv-gauges.xml"
check linux-flightgear-map test -f "$unpacked/flightgear/kv-gauges-map.json"
mkdir windows && (cd windows && cmake -E tar xf "$release/gaugehost-$version-windows.zip")
check windows-host test -f "windows/gaugehost-$version-windows/gaugehost.exe"
check windows-sound test -f "windows/gaugehost-$version-windows/GaugeSound.dll"
check windows-flightgear test -f "windows/gaugehost-$version-windows/flightgear/Protocol/kv-gauges.xml"

# ---- make install under DESTDIR touches nothing outside it ------------------------------------
stage=$tmp/stage
expect install 0 'Installing: .*/opt/kv-gauges/bin/gaugehost' -- \
  env DESTDIR="$stage" cmake --install "$here/build/native" --prefix /opt/kv-gauges --strip
check install-exe test -f "$stage/opt/kv-gauges/bin/gaugehost.exe"
check install-stripped sh -c "! i686-w64-mingw32-objdump -h '$stage/opt/kv-gauges/gauges/Kv_PitotDial.gau' | grep -q debug_info"

report
