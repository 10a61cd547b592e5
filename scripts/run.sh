#!/usr/bin/env bash
# Starts the program. Until the desktop window exists this runs the developer tool on a
# generated demonstration folder: one line per photo with its canonical fingerprints, then the
# pairs it finds.
set -euo pipefail
build="$1"
demo="${QUENDRY_DEMO_DIR:-$build/demo-library}"
exec "$build/bin/quendry-dev" demo "$demo"
