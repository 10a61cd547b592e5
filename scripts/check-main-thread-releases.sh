#!/usr/bin/env bash
# The end-to-end stage's check that no GTK, GDK, WebKit or JavaScriptCore object was let go off the
# program's main thread. Every program the stage started ran with the release check preloaded
# (tools/release_check), which writes "watching <pid>" as it starts, and with each of its posts
# to the main loop from a worker held until the main loop had let the work go ("held <pid> <what>");
# both wrote to LOG. Fails on any release off the main thread, on a hold the main loop never
# ended, on a log with no hold at all (a watch that reached no program), on a hold by a
# process the release check did not watch (a program it did not recognise: its releases went
# unseen), and on an answer built in a JavaScriptCore context WebKit had let go ("answer from a
# script context WebKit let go", the release check's other report).
# usage: check-main-thread-releases.sh LOG
set -uo pipefail
log="$1"
count() { grep -c "$1" "$log" 2>/dev/null || true; }
held=$(count '^held ')
stuck=$(count '^hold timed out ')
released=$(count '^released off the main thread')
stale=$(count '^answer from a script context')
watched=$(count '^watching ')
# The holds by kind: "answer", "image", "event", "delete".
kinds=$(awk '$1 == "held" { n[$3]++ } END { for (k in n) print k, n[k] }' "$log" 2>/dev/null |
  sort | paste -sd, - | sed 's/,/, /g')
echo "main-thread releases: ${watched:-0} programs watched, ${held:-0} posts held (${kinds:-none}), ${stuck:-0} holds timed out, ${released:-0} objects let go off the main thread, ${stale:-0} answers of a script context let go"
status=0
if [[ "${held:-0}" -eq 0 ]]; then
  echo "no post was held: the release watch did not reach the programs (is QUENDRY_E2E_RELEASE_LOG passed on?)" >&2
  status=1
fi
# Each process that held, once, unless the release check said it watched it.
unwatched=$(awk '
  $1 == "watching" { watching[$2] = 1; next }
  $1 == "held" { held[$2] = 1; next }
  $1 == "hold" && $2 == "timed" && $3 == "out" { held[$4] = 1 }
  END { for (pid in held) if (!(pid in watching)) print pid }' "$log" 2>/dev/null | sort -n)
if [[ -n "$unwatched" ]]; then
  echo "held by a process the release check did not watch (its releases went unseen): $(echo $unwatched)" >&2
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
if [[ "${stale:-0}" -ne 0 ]]; then
  grep -A 12 '^answer from a script context' "$log" | head -n 120 >&2
  status=1
fi
exit $status
