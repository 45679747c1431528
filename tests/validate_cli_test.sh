#!/usr/bin/env bash
# validate_cli_test.sh GAUGES_DIR HOST [EMULATOR]: `gaugehost validate` as a gauge maker's CI
# runs it: the check table and levels, --only and --skip, seeds, the command each finding
# prints to reproduce it, crash reports with module offsets, the JUnit report.
set -uo pipefail
gauges=$1; shift
here=$(cd "$(dirname "$0")/.." && pwd)
host=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/tests/expect.sh"
expect_with=("${host[@]}")

# The checks named in a --json document's first module, sorted, comma-separated.
checks_of() {
  node -e 'const j = JSON.parse(require("fs").readFileSync(0, "utf8"));
           console.log(j.modules[0].checks.slice().sort().join(","))'
}
# `validate --json ARGS...` and the checks that ran.
ran() { "${host[@]}" validate --json "$@" 2>/dev/null | checks_of; }

pitot=$gauges/Kv_PitotDial.gau record=$gauges/Kv_FaultRecord.gau
expect list-checks 0 '^hostile +3 +run +every variable at each hostile value' -- validate --list-checks
expect unknown-check 1 "--only: unknown check 'nope' \\(see validate --list-checks\\)" -- validate --only nope "$pitot"
expect level-range 1 'level' -- validate --level 11 "$pitot"
expect no-module 1 'give the modules' -- validate
expect seed-printed 0 '^validate: level 5, seed 42$' -- validate --seed 42 "$pitot"

# What each level runs, and what --only and --skip change.
static="bitmaps chain exports failures file header linkage mouse tooltip"
sorted() { tr ' ' '\n' | sort | paste -sd, -; }
check level-1 test "$(ran --level 1 "$pitot")" = "$(sorted <<<"$static load teardown")"
check level-2 test "$(ran --level 2 "$pitot")" = "$(sorted <<<"$static codes load teardown")"
level5=$(ran "$pitot")
for id in codes hostile clicks writes mixed reload teardown; do
  check "level-5-$id" grep -qw -- "$id" <<<"$level5"
done
check level-5-not-7 test -z "$(grep -ow -- 'click-states' <<<"$level5")"
level8=$(ran --level 8 "$pitot")
check level-8 grep -qw -- click-states <<<"$level8"
if [ "${GAUGEHOST_KIND:-}" = emulated ]; then  # only a host that runs copies apart compares precisions
  check level-8-precision grep -qw -- precision-all <<<"$level8"
fi
check only test "$(ran --only hostile,chain "$pitot")" = "chain,hostile"
check only-above-level test "$(ran --level 1 --only click-states "$pitot")" = "click-states"
check skip test -z "$(ran --skip writes,mixed "$pitot" | grep -ow -- 'writes\|mixed')"

# The same seed gives the same findings, whatever else runs beside.
"${host[@]}" validate --seed 9 "$record" "$gauges/Kv_FaultOverrun.gau" >"$tmp/a.txt" 2>/dev/null
"${host[@]}" validate --seed 9 "$record" "$gauges/Kv_FaultOverrun.gau" >"$tmp/b.txt" 2>/dev/null
check same-seed cmp "$tmp/a.txt" "$tmp/b.txt"

# The JUnit report: well-formed, a case for each check that ran, a failure for each that
# found an error, with the command that reproduces it.
mods=("$record" "$pitot" "$gauges/Kv_FaultBitmap.gau")
"${host[@]}" validate --seed 5 --junit "$tmp/j.xml" "${mods[@]}" >/dev/null 2>&1
check junit-well-formed xmllint --noout "$tmp/j.xml"
"${host[@]}" validate --seed 5 --json "${mods[@]}" >"$tmp/j.json" 2>/dev/null
want=$(node -e 'const j = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  let tests = 0, failures = 0;
  for (const m of j.modules) {
    tests += m.checks.length;
    failures += new Set(m.findings.filter(f => f.severity === "error").map(f => f.check)).size;
  }
  console.log(tests, failures)' "$tmp/j.json")
got=$(xmllint --xpath 'concat(/testsuites/@tests, " ", /testsuites/@failures)' "$tmp/j.xml")
check junit-counts test "$got" = "$want"
check junit-fails-something test "${want#* }" -ge 2
check junit-reproduce grep -q 'reproduce: gaugehost validate --only bitmaps --seed 5 ' "$tmp/j.xml"
expect junit-unwritable 1 'cannot write the JUnit report' -- validate --junit "$tmp/no/such/dir/j.xml" "$pitot"

# Each kind of fault, where a host survives it to report it: the check it is laid to, the
# call named, where it happened as module+offset, and the printed command, run as printed,
# gives the same finding. Only the emulating host sees inside a fault.
if [ "${GAUGEHOST_KIND:-}" = emulated ]; then
  while read -r name check call; do
    module=$gauges/$name.gau
    "${host[@]}" validate --seed 11 "$module" >"$tmp/out.txt" 2>&1
    finding=$(grep -m1 -E "error: \\[$check\\] " "$tmp/out.txt")
    check "$name-check" test -n "$finding"
    check "$name-call" grep -qE -- "$call" <<<"$finding"
    check "$name-offset" grep -qE -- "$name\\.gau\\+0x[0-9a-f]+" <<<"$finding"
    command=$(grep -A1 -F -- "$finding" "$tmp/out.txt" | sed -n 's/^  reproduce: gaugehost //p')
    check "$name-command" grep -q -- "^validate --only $check --seed 11 " <<<"$command"
    eval "set -- $command"
    "${host[@]}" "$@" >"$tmp/again.txt" 2>&1
    # Where a loop was stopped is wherever it had got to: that part may differ.
    [ "$check" = load ] && finding=${finding%%; at *}
    check "$name-reproduced" grep -qF -- "$finding" "$tmp/again.txt"
  done <<'EOF'
Kv_TestFixture hostile  service callback \(code 6\).*host function table entry \+0x10
Kv_FaultElement hostile element 3's callback.*bad memory access.*variables: 601=-?nan
Kv_FaultClick clicks    mouse area 2's callback.*bad memory access
Kv_FaultDetach teardown entry point \(DLL_PROCESS_DETACH\).*bad memory access
Kv_FaultLoop load       service callback \(code 6\).*runaway loop
Kv_FaultRecord writes   element 2's callback wrote into element 2 \(string\) \(4 bytes at \+8\).*the instruction at
EOF
  # A fault during a run leaves the whole report in every command's message, not only
  # validate's: the address as module+offset, and the return addresses on the stack.
  expect run-report 70 'at Kv_TestFixture\.gau\+0x[0-9a-f]+ in \.text; return addresses on its stack: Kv_TestFixture\.gau\+0x' -- \
    run "$gauges/Kv_TestFixture.gau" set:503=2 frame
  # The time limit stops a long run with an error naming it (a soak takes far longer).
  expect timeout 1 'error: \[[a-z-]+\] the validation passed its time limit of 1 s \(--timeout\)' -- \
    validate --level 10 --only soak --timeout 1 "$gauges/Kv_EngineDeck.gau"
fi

report
