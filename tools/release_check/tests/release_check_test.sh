#!/usr/bin/env bash
# The release check names a GTK object let go on a worker and nothing else: not one let go on the
# main thread, not a GObject of GLib's own, and nothing at all in a process it does not watch.
# usage: release_check_test.sh LIBRARY PROBE
set -euo pipefail
library="$1"
probe="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

LD_PRELOAD="$library" QUENDRY_RELEASE_CHECK_PROGRAM="$(basename "$probe")" \
  QUENDRY_RELEASE_CHECK_LOG="$work/watched.log" "$probe"
reports="$(grep -c '^released off the main thread' "$work/watched.log" || true)"
if [[ "$reports" != 1 ]] || ! grep -q '^released off the main thread: g_object_unref GtkAdjustment ' "$work/watched.log"; then
  echo "expected one report, of the GtkAdjustment let go on the worker; the log holds:" >&2
  cat "$work/watched.log" >&2
  exit 1
fi

# Any other program: inert, and no log is even made.
LD_PRELOAD="$library" QUENDRY_RELEASE_CHECK_LOG="$work/unwatched.log" "$probe"
if [[ -e "$work/unwatched.log" ]]; then
  echo "a program the check does not watch left a log:" >&2
  cat "$work/unwatched.log" >&2
  exit 1
fi
echo "release check: reports the worker's release only"
