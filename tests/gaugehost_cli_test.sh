#!/usr/bin/env bash
# gaugehost_cli_test.sh GAUGES_DIR BROKEN_DIR HOST [EMULATOR]: the gaugehost program as a
# panel maker runs it: outputs, exit statuses and error messages.
set -uo pipefail
gauges=$1 broken=$2; shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
host=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/tests/expect.sh"
expect_with=("${host[@]}")

baro=$gauges/Kv_BaroDial.gau pitot=$gauges/Kv_PitotDial.gau
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$tmp/passwd"   # a file that is no module, named like none
expect help 0 'Subcommands:' -- --help
expect render-help 0 '--frames' -- render --help
expect info 0 '^tooltip: "Backup-Altimeter"$' -- info "$baro"
expect info-json 0 '"tooltip": "Backup-Altimeter"' -- info --json "$baro"
expect info-vars 0 'in order: 61,64$' -- info "$pitot"
expect click-knob 0 '^0x10030 0$' -- click "$baro" 26 135
expect click-outside 0 '^click 12,135: no clickable area there, nothing sent$' -- click "$baro" 12 135
expect click-odd 1 'X Y' -- click "$baro" 26
expect click-json 0 '"id": 65584' -- click --json "$baro" 26 135
expect render-json 0 '"text": "0250"' -- render "$pitot" --set 61=250.4 --json -o "$tmp/p.png"
expect render-file 0 '.' -- render "$pitot" --scale 2 -o "$tmp/q.png"
expect run-steps 0 '^0x10030 0$' -- run "$baro" set:74=1234 frame click:26,135 render:"$tmp/r.png" click:0,0
stack=$gauges/Kv_TunerBank.gau
expect hex-set 0 '"text": "123.45"' -- render "$stack" --set 769=1 --set 23=0x2345 --frames 2 --json -o "$tmp/t.png"
expect radio-tunes 0 '"text": "118.52"' -- run "$stack" --json set:769=1 set:617=0x1850 frame click:80,58 frame
expect radio-off 0 '"text": "118.50"' -- --no-radios run "$stack" --json set:769=1 set:617=0x1850 frame click:80,58 frame
expect bad-hex 1 "bad integer '0x12g'" -- render "$stack" --set 23=0x12g -o "$tmp/u.png"
expect bad-set 1 "bad number 'x'" -- render "$pitot" --set 61=x -o "$tmp/s.png"
expect bad-step 1 "unknown step 'jump'" -- run "$pitot" jump
expect missing 2 'no such file' -- info "$gauges/Kv_Nothing.gau"
expect not-module 2 'not an? (PE32|ELF32) module' -- info "$broken/NotAModule.gau"
expect not-module-any-name 2 'not an? (PE32|ELF32) module' -- info "$tmp/passwd"
expect folder-module 2 '(a folder|not an? (PE32|ELF32) module)' -- info "$tmp"
expect version 0 '^gaugehost [0-9]+\.[0-9]+\.[0-9]+$' -- --version
expect looping 2 'element chain loops' -- info "$broken/Kv_Broken2.gau"
expect bad-output 1 '.' -- render "$pitot" -o "$tmp/no/such/dir/p.png"
expect trap 70 'host function table entry \+0x10' -- run "$gauges/Kv_TestFixture.gau" set:503=1 frame
if [ "${GAUGEHOST_KIND:-}" = emulated ]; then
  # Only a host that runs the module in an emulated CPU survives these to report them.
  expect crash 70 'in the service callback \(code 6\).*bad memory access: write of 4 bytes at 0x00000010' -- \
    run "$gauges/Kv_TestFixture.gau" set:503=2 frame
  expect runaway 70 'runaway loop' -- run "$gauges/Kv_TestFixture.gau" set:503=3 frame
  expect bench 0 'instructions per frame' -- bench "$pitot" --frames 5
  # A module that faults in its own teardown (its library's detach) faults the command: exit
  # 70 and no picture; in a panel it is a warning, with --strict an error and no picture.
  detach=$gauges/Kv_FaultDetach.gau
  expect detach-render 70 "Kv_FaultDetach.gau's entry point \\(DLL_PROCESS_DETACH\\).*bad memory access" -- \
    render "$detach" -o "$tmp/detach.png"
  check detach-render-no-picture test ! -e "$tmp/detach.png"
  expect detach-click 70 'DLL_PROCESS_DETACH' -- click "$detach" 0 0
  printf '[Window00]\nsize_mm=400,200\ngauge00=Kv_FaultDetach!Kv_FaultDetach, 0, 0\n' >"$tmp/detach.cfg"
  expect detach-panel 0 'warning: .*detach.cfg:3: Kv_FaultDetach!Kv_FaultDetach: faulted: .*DLL_PROCESS_DETACH' -- \
    panel "$tmp/detach.cfg" --gauges "$gauges" -o "$tmp/detach.png"
  check detach-panel-picture png "$tmp/detach.png"
  rm -f "$tmp/detach.png"
  expect detach-panel-strict 70 'error: .*detach.cfg:3: .*faulted' -- \
    panel "$tmp/detach.cfg" --gauges "$gauges" --strict -o "$tmp/detach.png"
  check detach-strict-no-picture test ! -e "$tmp/detach.png"
  expect detach-validate 1 'error: \[teardown\] .*DLL_PROCESS_DETACH' -- validate "$detach"
  # Modules validated side by side report exactly what one at a time does, in the order
  # given: broken, sound, faulting and missing ones mixed.
  mixed=("$broken/Kv_Broken1.gau" "$gauges/Kv_EngineDeck.gau" "$broken/Kv_Broken3.gau" "$gauges/Kv_TestFixture.gau"
         "$pitot" "$gauges/Kv_Nothing.gau")
  "${host[@]}" validate --seed 3 -j 1 "${mixed[@]}" >"$tmp/one.txt" 2>/dev/null; one=$?
  "${host[@]}" validate --seed 3 -j 3 "${mixed[@]}" >"$tmp/three.txt" 2>/dev/null; three=$?
  check validate-jobs-same cmp "$tmp/one.txt" "$tmp/three.txt"
  check validate-jobs-status test "$one" = 2 -a "$three" = 2
  check validate-jobs-order diff <(grep -E ': [0-9]+ errors?, ' "$tmp/three.txt" | cut -d: -f1) \
    <(printf '%s\n' "${mixed[@]}")
  # The emulator reserves a gigabyte of address space a CPU: a panel's modules share one, and
  # a process without room for one hears so in our words (not under the address sanitizer,
  # whose shadow memory needs more).
  if [ -z "${GAUGES_SANITIZED:-}" ]; then
    expect_with=(sh -c 'ulimit -v 4000000; exec "$@"' sh "${host[@]}")
    expect panel-in-4gb 0 'wrote' -- panel "$here/docs/panel.json" --gauges "$gauges" -o "$tmp/six.png"
    expect_with=(sh -c 'ulimit -v 900000; exec "$@"' sh "${host[@]}")
    expect no-address-space 2 'not enough address space to start an emulated CPU' -- info "$pitot"
    expect_with=("${host[@]}")
  fi
fi
expect set-nan 0 '"text": "' -- render "$pitot" --set 61=nan --set 64=-inf --json -o "$tmp/n.png"
expect run-no-steps 1 'STEP' -- run "$pitot"
# One limit for every count of frames: a million.
expect frames-wrap 1 "bad frame count in 'frame:4294967297' \\(1 to 1000000\\)" -- run "$pitot" frame:4294967297
expect frames-option 1 'frames' -- render "$pitot" --frames 1000001 -o "$tmp/f.png"

# A whole panel: two modules at once, one variable store, clicks to the gauge under them.
cat >"$tmp/panel.json" <<EOF
{"gauges": [{"module": "Kv_PitotDial.gau", "x": 0, "y": 0}, {"module": "Kv_BaroDial", "x": 160, "y": 0}]}
EOF
mkdir -p "$tmp/plane/panel"
printf '[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=400,200\ngauge00=Kv_BaroDial!Kv_BaroDial, 200, 20 // altimeter\ngauge01=Kv_Missing!Kv_Missing, 0, 0\n' \
  >"$tmp/plane/panel/bad.cfg"
printf '[Window00]\nsize_mm=400,200\ngauge00=Kv_BaroDial!Kv_BaroDial, 200, 20 // altimeter\n' >"$tmp/plane/panel/panel.cfg"
printf '[Window00]\nsize_mm=1193,32768\ngauge00=Kv_BaroDial!Kv_BaroDial, 200, 20\n' >"$tmp/plane/panel/tall.cfg"
printf '[Window00]\r\nsize_mm=100000,100000\r\ngauge00=Kv_BaroDial!Kv_BaroDial, 200, 20\r\n' >"$tmp/plane/panel/huge.cfg"
# The panel.cfg fuzzer's finding: one gauge far larger than its window, its height following its width.
printf '[Window00]\nsize_mm=100,50\ngauge00=Kv_Missing!Kv_Missing, 10, 20, 9999\n' >"$tmp/plane/panel/biggauge.cfg"
expect panel-json 0 '"text": "0250"' -- panel "$tmp/panel.json" --gauges "$gauges" --set 61=250.4 --json -o "$tmp/w.png"
expect panel-click 0 '^0x10030 0$' -- panel "$tmp/panel.json" --gauges "$gauges" --click 159,5 --click 180,130 -o "$tmp/w.png"
expect panel-miss 0 '^click 159,5: no gauge there, nothing sent$' -- panel "$tmp/panel.json" --gauges "$gauges" --click 159,5 -o "$tmp/w.png"
expect panel-cfg 0 '"size": \[' -- panel "$tmp/plane/panel/panel.cfg" --gauges "$gauges" --json -o "$tmp/c.png"
# A gauge that cannot be shown is a placeholder and a warning; --strict makes it an error.
expect panel-cfg-missing 0 'warning: .*bad.cfg:7: Kv_Missing!Kv_Missing: missing: no module .Kv_Missing.' -- \
  panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" -o "$tmp/c.png"
expect panel-cfg-strict 1 'error: .*bad.cfg:7: Kv_Missing!Kv_Missing: missing' -- \
  panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" --strict -o "$tmp/strict.png"
expect panel-cfg-json 0 '"problem": "missing"' -- panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" --json -o "$tmp/c.png"
expect panel-list 0 '^  Kv_Missing!Kv_Missing at 0,0 \(100 x 100\): missing: ' -- panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" --list
expect panel-window-title 0 '"size": \[' -- panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" --window Main --json -o "$tmp/c.png"
expect panel-no-output 1 'output' -- panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges"
expect panel-window-huge 1 "bad.cfg: no window '99999999999999999999' \\(windows here: 0 \"Main\"\\)" -- \
  panel "$tmp/plane/panel/bad.cfg" --gauges "$gauges" --window 99999999999999999999 -o "$tmp/c.png"
# One size limit for panel.cfg and our JSON panel, said with the file and line.
expect panel-too-tall 1 'tall.cfg:2: size_mm: a panel of 1193 x 32768 pixels is beyond the largest the host draws' -- \
  panel "$tmp/plane/panel/tall.cfg" --gauges "$gauges" -o "$tmp/t.png"
expect panel-too-big 1 'huge.cfg:2: size_mm: a panel of 100000 x 100000 pixels is beyond' -- \
  panel "$tmp/plane/panel/huge.cfg" --gauges "$gauges" -o "$tmp/t.png"
expect panel-gauge-too-big 1 'biggauge.cfg:3: Kv_Missing!Kv_Missing of 9999 x 9999 pixels is beyond the largest gauge' -- \
  panel "$tmp/plane/panel/biggauge.cfg" --gauges "$gauges" -o "$tmp/t.png"

# Files judged before they are read whole: a background of 5 GB (sparse here), one whose
# header claims a huge picture, a panel.cfg line of 10 MB. Warnings and errors name the line.
mkdir -p "$tmp/big/panel"
truncate -s 5G "$tmp/big/panel/huge.bmp"
# "BM", file size, reserved, pixels at 54; a 40-byte header: 65536 x 65536, 1 plane, 24 bits.
printf 'BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\0\0\x01\0\0\0\x01\0\x01\0\x18\0' >"$tmp/big/panel/claims.bmp"
truncate -s 100M "$tmp/big/panel/claims.bmp"
printf '[Window00]\nsize_mm=400,200\nfile=huge.bmp\ngauge00=Kv_BaroDial!Kv_BaroDial, 200, 20\n' >"$tmp/big/panel/panel.cfg"
sed 's/huge.bmp/claims.bmp/' "$tmp/big/panel/panel.cfg" >"$tmp/big/panel/claims.cfg"
{ printf '[Window00]\nsize_mm=400,200\ngauge00=Kv_BaroDial!'; head -c 10000000 /dev/zero | tr '\0' x; printf ', 1, 2\n'; } \
  >"$tmp/big/panel/long.cfg"
expect bitmap-5gb 0 'panel.cfg:3: file: .*huge.bmp: a file of 5368709120 bytes, larger than any bitmap' -- \
  panel "$tmp/big/panel/panel.cfg" --gauges "$gauges" -o "$tmp/big.png"
expect bitmap-claims 0 'claims.cfg:3: file: .*claims.bmp: a bitmap of 65536 x 65536 pixels, beyond' -- \
  panel "$tmp/big/panel/claims.cfg" --gauges "$gauges" -o "$tmp/big.png"
expect cfg-long-line 1 'long.cfg:3: a line of [0-9]+ characters, longer than any panel.cfg line' -- \
  panel "$tmp/big/panel/long.cfg" --gauges "$gauges" -o "$tmp/big.png"
rm -rf "$tmp/big"

# Scenarios: a log of every frame, an animation, errors at their line, progress of long runs.
cat >"$tmp/scenario.json" <<EOF
{"panel": "panel.json", "frames": 150,
 "timeline": [{"from": 0, "to": 100, "ramp": {"61": [150, 250.4]}}, {"frame": 120, "click": [180, 130]}],
 "output": {"log": "out/run.jsonl", "animation": {"path": "out/run.png", "every": 50}}}
EOF
printf '{"module": "Kv_PitotDial.gau",\n "frames": "many"}\n' >"$tmp/bad.json"
expect run-scenario 0 'frame 150/150 \(100%\)' -- run "$tmp/scenario.json" --gauges "$gauges" --output-dir "$tmp"
expect run-scenario-bad 1 'bad.json:2: frames: expected an integer' -- run "$tmp/bad.json" --gauges "$gauges"
checks=$((checks + 1))
if [ "$(grep -c '"frame"' "$tmp/out/run.jsonl" 2>/dev/null)" != 150 ] || ! sed -n 101p "$tmp/out/run.jsonl" | grep -q '"text":"0250"' ||
   ! sed -n 121p "$tmp/out/run.jsonl" | grep -q '"keyEvents":\[{"gauge":"Kv_BaroDial","id":65584,"value":0,' ||
   ! grep -qa acTL "$tmp/out/run.png"; then
  echo "FAIL scenario outputs"; fail=$((fail + 1))
fi
# A panel flown: a recorded flight under a panel.cfg's window; a panel alone is no run.
map=$here/docs/flightgear/kv-gauges-map.json flight=$here/tests/fixture/flight/climb-turn.txt
expect run-replay-cfg 0 'wrote .*cfg-flight.jsonl' -- run "$tmp/plane/panel/panel.cfg" --gauges "$gauges" \
  --replay "$flight" --map "$map" --log cfg-flight.jsonl --output-dir "$tmp"
expect run-replay-needs-map 1 '--replay need the map' -- run "$tmp/panel.json" --gauges "$gauges" --replay "$flight"
expect run-panel-alone 1 'a panel file, not a scenario' -- run "$tmp/panel.json" --gauges "$gauges"
expect run-feed-frames 1 'a live flight needs --frames' -- run "$tmp/panel.json" --gauges "$gauges" \
  --feed udp://127.0.0.1:9 --map "$map"
checks=$((checks + 1))
# 35 recorded seconds at 18 frames a second, each frame's log line holding the recording's line.
if [ "$(grep -c '"replay":{"line":' "$tmp/cfg-flight.jsonl" 2>/dev/null)" != 634 ]; then
  echo "FAIL replay log: not a line per frame with the recording's"; fail=$((fail + 1))
fi
checks=$((checks + 1))
[ ! -e "$tmp/strict.png" ] || { echo "FAIL --strict wrote its picture"; fail=$((fail + 1)); }
for picture in p q r; do check "$picture.png is a PNG" png "$tmp/$picture.png"; done
report
