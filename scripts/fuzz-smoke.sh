#!/usr/bin/env bash
# Short libFuzzer smoke run of every fuzz target, seeded from its corpus folder when one exists.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no targets built"
  exit 0
fi
for t in "${targets[@]}"; do
  [[ -x "$t" && -f "$t" ]] || continue
  name="$(basename "$t")"
  work="$(mktemp -d)"
  seeds=()
  [[ -d "$root/fuzz/corpus/${name#fuzz_}" ]] && seeds+=("$root/fuzz/corpus/${name#fuzz_}")
  echo "fuzz: $name"
  # No single allocation of a decode may pass the 512 MiB decode limit by much. A decode within
  # the limits can still take seconds under the sanitizer (a 4 x 16,777,218 RLE bitmap takes 9 s),
  # so an input counts as hung only after a minute.
  "$t" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 -malloc_limit_mb=640 -timeout=60 -print_final_stats=0 \
    "$work" "${seeds[@]}" >"$work.log" 2>&1 || { tail -n 60 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
echo "fuzz: all targets ran clean"
