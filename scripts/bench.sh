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
