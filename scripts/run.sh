#!/usr/bin/env bash
# Starts the program. Until the desktop window exists this runs the developer tool on a
# generated demonstration folder and prints what it finds.
set -euo pipefail
build="$1"
demo="${QUENDRY_DEMO_DIR:-$build/demo-library}"
if "$build/bin/quendry-dev" 2>&1 | grep -q '^  demo '; then
  exec "$build/bin/quendry-dev" demo "$demo"
fi
exec "$build/bin/quendry-dev" version
