#!/usr/bin/env bash
# Soak of the real window: the program run as a person runs it (no --automation, no WebDriver, no
# inspector server) on a private Xvfb screen of 1366 × 720, driven only by X events from xdotool,
# cycle after cycle until the time is up:
#   "Choose folder…" on the picker → the folder chooser held open 12–25 s → the library's path
#   typed after Ctrl+L, then Enter or Open (any "Discard the open review" question answered OK) →
#   the scan → 50–100 s of review with the page's keys and clicks (j/k, wheel over the list and the
#   inspector, the compare view, filters, search, mark and undo, dismiss and undismiss, views, focus
#   mode, help) → 15–25 s of reading without input → "Change" (the header's library chip).
# A cycle counts once the chooser window was there (xdotool search) and the review screen showed
# (its plan bar, read from a screenshot). The program runs under gdb; a death (a signal) is
# recorded with every thread's backtrace, the program restarted, and the soak goes on.
#
# Usage: scripts/soak-window.sh [--minutes N] [--seed S] [--out DIR] [--bin PATH] [--no-gdb]
#   --minutes  how long (default 60); the cycle under way when the time is up is cut short
#   --seed     the random seed of every duration, library and review action (printed; default
#              random); the same seed repeats the same choices
#   --out      the run's folder (default build/soak/<date>-<time>-seed<S>)
#   --bin      the program (default build/bin/quendry; x11_screenshot and quendry-dev beside it)
#   --no-gdb   run the program directly, core files on in its folder, read with gdb after a death
#
# The run's folder keeps soak.log (every step and what it waited for), run-NN/program.log (the
# program's and gdb's output), death-NN.txt (the signal and every thread's backtrace) and shots/
# (the chooser, the review, the compare view, help, the screen at each death or missed step).
# The program's settings, caches and state go to home/ there (HOME and XDG_*), where the libraries
# it reviews are made at the start (removed at the end; the seed makes them again).
# It ends with one line, e.g. "soak: 60 min, 23 cycles, 2 deaths (SIGSEGV at 50m02s, 56m40s),
# seed 1234", then each death's main-thread frames. Ctrl+C ends it early with the same summary.
# Not part of `make test`: it runs for an hour and measures a crash rate, not a pass.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb xdotool gdb node; do
  command -v "$tool" >/dev/null || { echo "soak-window: $tool is missing" >&2; exit 2; }
done
exec node "$here/soak/window.mjs" "$@"
