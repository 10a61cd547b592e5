#!/usr/bin/env bash
# Runs one stage of `make test` with its output shown as it comes, and adds the stage's line to
# the run's summary file: name, outcome, tests passed and failed, seconds, processor seconds, and
# what it counted.
# The counts come from the runner's machine-readable result (RESULT: JUnit XML or Vitest's JSON,
# read by test-counts.py), never from its console text; RESULT "-" marks a stage that is one
# check of its own, counted by its exit status.
# Each failed test's name goes to SUMMARY_FILE.failed, a line each, after its stage's name.
# usage: test-stage.sh SUMMARY_FILE NAME RESULT COMMAND...
set -uo pipefail
summary="$1"
name="$2"
result="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
# A result left by an earlier run must not be counted as this one's.
[[ "$result" != "-" ]] && rm -f "$result"
# Processor time of the stage (user and system, of everything it ran): unlike the wall time it
# hardly moves with what else the machine is doing, and over N free cores a build takes about
# cpu / N. `times` runs in this shell (a subshell would not see this shell's children); its last
# line holds the children's user and system time.
times_file="$(mktemp)"
failed_names="$(mktemp)"
trap 'rm -f "$times_file" "$failed_names"' EXIT
children_cpu() {
  python3 -c 'import re,sys; print(sum(int(m)*60+float(s) for m,s in re.findall(r"(\d+)m([\d.]+)s", open(sys.argv[1]).read().splitlines()[-1])))' "$times_file"
}
times >"$times_file"
cpu_before=$(children_cpu)
started=$(date +%s%N)
"$@"
status=$?
seconds=$(( ($(date +%s%N) - started) / 1000000 ))
seconds="$((seconds / 1000)).$(printf '%03d' $((seconds % 1000)) | cut -c1)"
times >"$times_file"
cpu=$(python3 -c 'import sys; print(round(float(sys.argv[2]) - float(sys.argv[1])))' "$cpu_before" "$(children_cpu)")

passed=0
failed=0
counted=""
if [[ "$result" == "-" ]]; then
  if [[ $status -eq 0 ]]; then passed=1; else failed=1; fi
  counted="1 check"
elif counts=$(python3 "$here/test-counts.py" "$result" "$failed_names"); then
  read -r passed failed skipped <<<"$counts"
  counted="$passed passed, $failed failed"
  [[ $skipped -ne 0 ]] && counted+=", $skipped skipped"
  # A run that counted nothing proves nothing.
  if [[ $((passed + failed)) -eq 0 ]]; then
    counted+=" (no test ran)"
    [[ $status -eq 0 ]] && status=1
  fi
else
  counted="no result in $result"
  [[ $status -eq 0 ]] && status=1
fi
# A stage that failed without a failed test (a build, say, or a check after the tests) counts as
# one failure.
[[ $status -ne 0 && $failed -eq 0 ]] && failed=1
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$status" "$passed" "$failed" "$seconds" "$cpu" "$counted" >>"$summary"
# The failed tests' names, for the run's closing lines: a log may keep only its end.
while IFS= read -r test_name; do
  printf '%s\t%s\n' "$name" "$test_name" >>"$summary.failed"
done <"$failed_names"
exit "$status"
