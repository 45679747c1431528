#!/usr/bin/env bash
# fgfs.sh DATA_DIR [FGFS_OPTION...]: starts Debian's FlightGear the way gaugehost's tests and
# recordings fly it, and stays in the foreground until it ends (kill this script's process
# group to stop it). DATA_DIR holds the Protocol/ folder with the map's protocol file.
#
# What this kind of machine taught: FlightGear needs a display even for --help (Xvfb, here
# started by xvfb-run) and a D-Bus session bus (dbus-run-session), lives in /usr/games, and
# finds a protocol only in Protocol/ of its data folder or of one given with --data. Its
# software renderer crashes within a minute drawing the scene, so nothing of the scene is
# drawn; throttled to 20 frames a second it holds real time with a fraction of a core.
set -euo pipefail
data=${1:?usage: fgfs.sh DATA_DIR [FGFS_OPTION...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
fgfs=$(command -v fgfs || echo /usr/games/fgfs)
[ -x "$fgfs" ] || { echo "fgfs.sh: FlightGear is not installed (/usr/games/fgfs)" >&2; exit 77; }
exec dbus-run-session -- xvfb-run -a -s "-screen 0 800x600x24" "$fgfs" \
  --data="$data" \
  --fg-aircraft="$here/Aircraft" --aircraft=kv-twin \
  --airport=KSFO --in-air --altitude=6000 --vc=240 --heading=90 \
  --timeofday=noon --disable-real-weather-fetch --disable-sound --disable-ai-traffic \
  --disable-splash-screen --disable-terrasync --geometry=640x480 \
  --prop:/sim/rendering/draw-mask/terrain=false --prop:/sim/rendering/draw-mask/models=false \
  --prop:/sim/rendering/draw-mask/aircraft=false --prop:/sim/rendering/draw-mask/clouds=false \
  --prop:/sim/frame-rate-throttle-hz=20 \
  "$@"
