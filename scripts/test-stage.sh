#!/usr/bin/env bash
# Runs one stage of `make test` with its output shown as it comes, and adds the stage's line to
# the run's summary file: name, outcome, tests passed and failed, seconds, and what it counted.
# usage: test-stage.sh SUMMARY_FILE NAME COMMAND...
set -uo pipefail
summary="$1"
name="$2"
shift 2
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
started=$(date +%s%N)
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
seconds=$(( ($(date +%s%N) - started) / 1000000 ))
seconds="$((seconds / 1000)).$(printf '%03d' $((seconds % 1000)) | cut -c1)"

passed=0
failed=0
counted=""
last() { grep -E "$1" "$log" | tail -n 1; }
if line=$(last 'tests passed, [0-9]+ tests? failed out of [0-9]+'); then
  # ctest's own closing line, as it printed it.
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((total - failed))
  counted="${line#"${line%%[0-9]*}"}"
elif line=$(last '^test-web: [0-9]+ passed'); then
  passed=$(sed -E 's/^test-web: ([0-9]+) passed.*/\1/' <<<"$line")
  failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
  counted="${line#test-web: }"
elif line=$(last '^ℹ pass [0-9]+'); then
  # node --test's closing counts.
  passed=${line##* }
  failed=$(last '^ℹ fail [0-9]+')
  failed=${failed##* }
  skipped=$(last '^ℹ skipped [0-9]+')
  skipped=${skipped##* }
  counted="$passed passed, $failed failed${skipped:+, $skipped skipped}"
elif grep -q '^fuzz: ' "$log"; then
  ran=$(grep -c '^fuzz: fuzz_' "$log")
  if [[ $status -eq 0 ]]; then passed=$ran; else passed=$((ran - 1)) failed=1; fi
  counted="$ran fuzz targets run"
elif line=$(last '^layering check'); then
  if [[ $status -eq 0 ]]; then passed=1; else failed=1; fi
  counted="$line"
fi
# A stage that failed before it counted anything (a build, say) counts as one failure.
[[ $status -ne 0 && $failed -eq 0 ]] && failed=1
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$status" "$passed" "$failed" "$seconds" "${counted:-nothing counted}" >>"$summary"
exit "$status"
