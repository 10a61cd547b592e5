#!/usr/bin/env bash
# Starts the desktop program.
set -euo pipefail
build="$1"
exec "$build/bin/quendry"
