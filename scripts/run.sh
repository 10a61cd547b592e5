#!/usr/bin/env bash
# Starts the program. Until the desktop window exists this runs the developer tool on a
# generated demonstration folder and prints what it finds.
set -euo pipefail
build="$1"
demo="${QUENDRY_DEMO_DIR:-$build/demo-library}"
# The usage text (exit status 2) lists the subcommands; pipefail must not see that status.
usage="$("$build/bin/quendry-dev" 2>&1 || true)"
if grep -q '^  demo ' <<<"$usage"; then
  exec "$build/bin/quendry-dev" demo "$demo"
fi
exec "$build/bin/quendry-dev" version
