#!/usr/bin/env bash
# Runs the program as the driver asked and records its exit code, which the driver never reports.
"$QUENDRY_BIN" "$@"
code=$?
echo "$code" > "$QUENDRY_EXIT_FILE.tmp" && mv "$QUENDRY_EXIT_FILE.tmp" "$QUENDRY_EXIT_FILE"
exit "$code"
