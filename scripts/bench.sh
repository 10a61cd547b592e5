#!/usr/bin/env bash
# Runs every benchmark program; each ends with `figure ...` lines.
set -euo pipefail
build="$1"
shopt -s nullglob
for b in "$build"/bench/*_bench; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b"
done
# Bridge round trips and the page's measurement workload in the real view (needs the end-to-end packages: make test-e2e installs them),
# unwatched: the end-to-end stage's release watch holds answering workers, which would be measured.
export E2E_RELEASE_WATCH=0
if [[ -d "$(dirname "$0")/../e2e/node_modules" ]]; then
  echo "== bridge_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/bridge_bench.js
  echo "== page_paint_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/page_paint_bench.js
  echo "== review_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/review_bench.js
  echo "== thumb_scheme_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/thumb_scheme_bench.js
  echo "== harness_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/harness_bench.js
  echo "== mark_bench"
  bash "$(dirname "$0")/e2e.sh" "$build" bench/mark_bench.js
fi
