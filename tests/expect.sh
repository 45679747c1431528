# expect.sh: what the shell tests share, sourced by them. Each check counts; a failed one
# prints what it got. `report` ends the test with the tally.
#   expect NAME STATUS PATTERN -- COMMAND...   exit status, and a line matching PATTERN (grep -E)
#   check NAME COMMAND...                      the command succeeds
#   png FILE                                   FILE starts as a PNG does
# A test that runs one program throughout sets expect_with=(PROGRAM...) and passes only its
# arguments to expect.
fail=0 checks=0
expect_with=()

expect() {
  local name=$1 status=$2 pattern=$3; shift 4
  local out rc
  out=$("${expect_with[@]}" "$@" 2>&1); rc=$?
  checks=$((checks + 1))
  if [ "$rc" != "$status" ] || ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
    echo "FAIL $name: status $rc (want $status), output:"; printf '%s\n' "$out" | head -20 | sed 's/^/  | /'
    fail=$((fail + 1))
  fi
}

check() {
  local name=$1; shift
  checks=$((checks + 1))
  if ! "$@"; then echo "FAIL $name"; fail=$((fail + 1)); fi
}

png() { head -c 8 "$1" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47'; }

report() {
  echo "$((checks - fail)) passed, $fail failed"
  [ $fail = 0 ]
}
