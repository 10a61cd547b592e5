#!/usr/bin/env bash
# The end-to-end stage's check that no GTK, GDK, WebKit or JavaScriptCore object was let go off the
# program's main thread. Every program the stage started ran with the release check preloaded
# (tools/release_check) and with each worker that answered the page held until the main loop had
# let the answer go; both wrote to LOG. Fails on any release off the main thread, on a hold the
# main loop never ended, and on a log with no hold at all (a watch that watched nothing).
# usage: check-main-thread-releases.sh LOG
set -uo pipefail
log="$1"
count() { grep -c "$1" "$log" 2>/dev/null || true; }
held=$(count '^held ')
stuck=$(count '^hold timed out ')
released=$(count '^released off the main thread')
echo "main-thread releases: ${held:-0} answers held, ${stuck:-0} holds timed out, ${released:-0} objects let go off the main thread"
status=0
if [[ "${held:-0}" -eq 0 ]]; then
  echo "no answer was held: the release watch did not reach the programs (is QUENDRY_E2E_RELEASE_LOG passed on?)" >&2
  status=1
fi
if [[ "${stuck:-0}" -ne 0 ]]; then
  grep '^hold timed out ' "$log" >&2
  status=1
fi
if [[ "${released:-0}" -ne 0 ]]; then
  # Each report is followed by its backtrace; the first few are enough to find the owner.
  grep -A 12 '^released off the main thread' "$log" | head -n 120 >&2
  status=1
fi
exit $status
