#!/usr/bin/env bash
# Short libFuzzer smoke run of every fuzz target, seeded from its corpus folder when one exists.
# Each run's random seed is printed and passed (-seed); FUZZ_SEED=N runs every target with N, to
# repeat a run. Writes a JUnit result (one test a target) to RESULT for the test summary.
# usage: fuzz-smoke.sh BUILD [RESULT]   (RESULT defaults to BUILD/fuzz-junit.xml)
set -euo pipefail
build="$1"
result="${2:-$build/fuzz-junit.xml}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
targets=()
for t in "$build"/fuzz/fuzz_*; do
  [[ -x "$t" && -f "$t" ]] && targets+=("$t")
done
expected=("$root"/fuzz/fuzz_*.cpp)
# A build that produced no target (or fewer than there are sources) would otherwise pass unfuzzed.
if [[ ${#targets[@]} -eq 0 || ${#targets[@]} -ne ${#expected[@]} ]]; then
  echo "fuzz: ${#targets[@]} targets built in $build/fuzz, ${#expected[@]} fuzz_*.cpp sources in fuzz/" >&2
  exit 1
fi
# Each target fuzzes on one core: the targets run side by side, one a core (FUZZ_JOBS sets it).
jobs="${FUZZ_JOBS:-$(nproc)}"
(( jobs >= 1 )) || jobs=1
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# What libFuzzer writes (a crashing or slow input) goes here, not into the working folder.
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
# Runs one target; leaves its JUnit case in $out/NAME.case and its log's tail in $out/NAME.log
# when it failed.
fuzz_one() {
  local t="$1" name work seed started
  name="$(basename "$t")"
  work="$(mktemp -d)"
  local seeds=()
  [[ -d "$root/fuzz/corpus/${name#fuzz_}" ]] && seeds+=("$root/fuzz/corpus/${name#fuzz_}")
  # libFuzzer takes 0 as "pick one"; ours is never 0, so the printed seed is the one used.
  seed="${FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1 ))}"
  echo "fuzz: $name -seed=$seed"
  started=$(date +%s)
  # No single allocation of a decode may pass the 512 MiB decode limit by much. A decode within
  # the limits can still take seconds under the sanitizer (a 4 x 16,777,218 RLE bitmap takes 9 s),
  # so an input counts as hung only after a minute.
  if "$t" -seed="$seed" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 -malloc_limit_mb=640 -timeout=60 \
       -print_final_stats=0 -artifact_prefix="$artifacts/$name-" "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    echo "  <testcase classname=\"fuzz\" name=\"$name\" time=\"$(( $(date +%s) - started ))\"/>" >"$out/$name.case"
  else
    { tail -n 60 "$work.log"; echo "fuzz: $name failed with -seed=$seed (FUZZ_SEED=$seed repeats the run; its input is in $artifacts)"; } >"$out/$name.log"
    echo "  <testcase classname=\"fuzz\" name=\"$name\"><failure message=\"seed $seed\"/></testcase>" >"$out/$name.case"
  fi
  rm -rf "$work" "$work.log"
}
running=0
for t in "${targets[@]}"; do
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait || true
cases=""
failures=0
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  if [[ ! -f "$out/$name.case" ]]; then
    echo "fuzz: $name left no result" >"$out/$name.log"
    echo "  <testcase classname=\"fuzz\" name=\"$name\"><failure message=\"no result\"/></testcase>" >"$out/$name.case"
  fi
  if grep -q "<failure" "$out/$name.case"; then
    cat "$out/$name.log"
    failures=$((failures + 1))
  fi
  cases+="$(cat "$out/$name.case")"$'\n'
done
printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="fuzz" tests="%d" failures="%d">\n%s</testsuite>\n' \
  "${#targets[@]}" "$failures" "$cases" >"$result"
if [[ $failures -ne 0 ]]; then
  echo "fuzz: $failures of ${#targets[@]} targets failed"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
