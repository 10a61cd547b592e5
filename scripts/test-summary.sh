#!/usr/bin/env bash
# Prints the closing summary of `make test` from its stage lines (see test-stage.sh): one line a
# stage with its count, time and processor time, the name of each failed test, then the totals as "N passed, N failed", the run's last line.
set -euo pipefail
summary="$1"
echo
echo "== test stages"
passed=0
failed=0
while IFS=$'\t' read -r name status stage_passed stage_failed seconds cpu counted; do
  outcome="passed"
  [[ $status -ne 0 ]] && outcome="FAILED"
  printf '%-12s %-7s %8s s %8s s cpu  %s\n' "$name" "$outcome" "$seconds" "$cpu" "$counted"
  passed=$((passed + stage_passed))
  failed=$((failed + stage_failed))
done <"$summary"
# Which tests failed, just above the totals: a CI log may keep only its last lines.
if [[ -s "$summary.failed" ]]; then
  echo "== failed tests"
  while IFS=$'\t' read -r name test_name why; do
    printf '%-12s %s\n' "$name" "$test_name"
    [[ -n "$why" ]] && printf '%-12s   %s\n' "" "$why"
  done <"$summary.failed"
fi
echo "$passed passed, $failed failed"
