#!/usr/bin/env bash
# Checks that the tests labelled "race" in a build are exactly those listed in
# scripts/race-tests.txt, so that a test renamed, removed or moved out of its race pattern cannot
# drop out of the ThreadSanitizer run unnoticed (and a new one is seen being added).
# usage: check-race-tests.sh BUILD [--write]   (--write records the build's labelled tests)
set -euo pipefail
build="$1"
list="$(cd "$(dirname "$0")" && pwd)/race-tests.txt"
labelled="$(cd "$build" && ctest -N -L race | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p' | LC_ALL=C sort)"
if [[ "${2:-}" == "--write" ]]; then
  {
    echo "# The tests labelled \"race\" (they start threads; the ThreadSanitizer run runs them)."
    echo "# scripts/check-race-tests.sh BUILD --write records them again after a deliberate change."
    echo "$labelled"
  } >"$list"
  echo "race tests: $(wc -l <<<"$labelled") recorded in scripts/race-tests.txt"
  exit 0
fi
if [[ -z "$labelled" ]]; then
  echo "race tests: no test in $build carries the label \"race\"" >&2
  exit 1
fi
listed="$(grep -v '^#' "$list" | sed '/^$/d' | LC_ALL=C sort)"
missing="$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$labelled"))"
extra="$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$labelled"))"
if [[ -n "$missing" || -n "$extra" ]]; then
  echo "race tests: the tests labelled \"race\" differ from scripts/race-tests.txt" >&2
  [[ -n "$missing" ]] && sed 's/^/  listed but no longer labelled (renamed or removed?): /' <<<"$missing" >&2
  [[ -n "$extra" ]] && sed 's/^/  labelled but not listed: /' <<<"$extra" >&2
  echo "  a test that starts a thread gets the label through the RACE patterns of its quendry_test;" >&2
  echo "  after a deliberate change: bash scripts/check-race-tests.sh $build --write" >&2
  exit 1
fi
echo "race tests: all $(wc -l <<<"$labelled") listed tests labelled \"race\""
