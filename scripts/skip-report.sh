#!/usr/bin/env bash
# skip-report.sh BUILD_DIR: after a test run, names every test that skipped itself and the
# reason it gave, so that nothing a preset leaves out goes unsaid.
set -uo pipefail
log=${1:?usage: skip-report.sh BUILD_DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  /^skipped: /             { reason[name] = substr($0, 10); skipped[name] = 1 }
  /: Skipped$/             { getline; if ($0 != "") reason[name] = $0 }
  /^Test Skipped\./ || /Skip regular expression found/ || /Skip return code/ { skipped[name] = 1 }
  END { for (n in skipped) printf "skipped %s: %s\n", n, (n in reason ? reason[n] : "(no reason given)") }
' "$log" | sort
