#!/usr/bin/env bash
# The release check says which process it watches and names a GTK object let go on a worker and
# nothing else: not one let go on the main thread, not a GObject of GLib's own, and nothing at all
# in a process it does not watch.
# usage: release_check_test.sh LIBRARY PROBE
set -euo pipefail
library="$1"
probe="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

LD_PRELOAD="$library" QUENDRY_RELEASE_CHECK_PROGRAM="$(basename "$probe")" \
  QUENDRY_RELEASE_CHECK_LOG="$work/watched.log" "$probe" &
pid=$!
wait "$pid"
if [[ "$(grep '^watching ' "$work/watched.log")" != "watching $pid" ]]; then
  echo "expected the one line \"watching $pid\" for the watched program; the log holds:" >&2
  cat "$work/watched.log" >&2
  exit 1
fi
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
# The stage's check over a real program's log: passed while the program was watched, failed once
# it runs under another name, which the library does not recognise. The program's holds are
# written here on its behalf, as the program itself writes them.
check="$(dirname "$0")/../../../scripts/check-main-thread-releases.sh"
echo "held $pid answer promote_all" >>"$work/watched.log"
grep -v '^released off the main thread' "$work/watched.log" | grep -v '^ ' >"$work/clean.log"
if ! bash "$check" "$work/clean.log" >/dev/null; then
  echo "the stage's check failed a watched program's log:" >&2
  cat "$work/clean.log" >&2
  exit 1
fi
cp "$probe" "$work/renamed-probe"
LD_PRELOAD="$library" QUENDRY_RELEASE_CHECK_PROGRAM="$(basename "$probe")" \
  QUENDRY_RELEASE_CHECK_LOG="$work/clean.log" "$work/renamed-probe" &
renamed=$!
wait "$renamed"
echo "held $renamed answer promote_all" >>"$work/clean.log"
if bash "$check" "$work/clean.log" 2>"$work/check.err" >/dev/null ||
  ! grep -q "did not watch (its releases went unseen): $renamed\$" "$work/check.err"; then
  echo "the stage's check passed, or did not name, a renamed program it did not watch:" >&2
  cat "$work/clean.log" "$work/check.err" >&2
  exit 1
fi
echo "release check: reports the worker's release only, and the stage's check the unwatched program"
