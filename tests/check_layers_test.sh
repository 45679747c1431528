#!/usr/bin/env bash
# check_layers_test.sh: scripts/check-layers.sh passes the tree as it is, and on a small tree
# of its own names each include that points up or sideways, and no other.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check=$here/scripts/check-layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

"$check" "$here" >"$tmp/out" 2>&1 || { cat "$tmp/out"; echo "FAIL: the tree itself breaks its layers"; failed=1; }

t=$tmp/tree
mkdir -p "$t/host/base" "$t/host/serve" "$t/host/gauge" "$t/host/emulated" "$t/host/inprocess" "$t/gauges/a" "$t/gauges/b" "$t/common"
printf '#include "host/serve/server.h"\n' >"$t/host/base/up.h"                          # up
printf '#include "host/inprocess/system_module.h"\n' >"$t/host/emulated/sideways.cpp"   # sideways
printf '#include "gauges/b/bitmaps.h"\n' >"$t/gauges/a/a.cpp"                          # a gauge into another
printf '#include "host/base/error.h"\n#include "host/gauge/x.h"\n#include <vector>\n' >"$t/host/serve/down.cpp"
printf '#include "common/needle_geometry.h"\n#include "gauges/b/bitmaps.h"\n' >"$t/gauges/b/art.cpp"
"$check" "$t" >"$tmp/out" 2>&1
status=$?
expected=("host/base/up.h:1: host/base includes host/serve/server.h"
          "host/emulated/sideways.cpp:1: host/emulated includes host/inprocess/system_module.h"
          "gauges/a/a.cpp:1: gauges/a includes gauges/b/bitmaps.h")
[ $status -eq 1 ] || { echo "FAIL: exit status $status for a tree with bad includes"; failed=1; }
for e in "${expected[@]}"; do
  grep -qF "$e" "$tmp/out" || { echo "FAIL: not reported: $e"; failed=1; }
done
[ "$(grep -c ', which is in ' "$tmp/out")" -eq ${#expected[@]} ] || { echo "FAIL: more than the bad includes reported:"; cat "$tmp/out"; failed=1; }
[ $failed -eq 0 ] && echo "check-layers: passes the tree, and names up and sideways includes"
exit $failed
