#!/usr/bin/env bash
# End-to-end tests: the real program under Xvfb, driven through WebKitWebDriver (each test file
# starts its own driver on a free loopback port). Screenshots go to BUILD/e2e-artifacts.
# Everything started here is ended by its PID.
# Every program started is watched for GTK, GDK, WebKit and JavaScriptCore objects let go off its
# main thread, and the run fails on any (scripts/check-main-thread-releases.sh).
# usage: e2e.sh BUILD [NODE ARGUMENTS...]   (default: every test in e2e/tests)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
shift || true
node_args=("$@")
# Test files run side by side, each with its own program and web view rendering in software: half
# the cores' worth (E2E_JOBS sets it), so that a busy machine is not oversubscribed by the run
# itself, but two at least: a test spends much of its time waiting on the driver and the view,
# and two share two cores with time to spare.
jobs="${E2E_JOBS:-$(( $(nproc) / 2 ))}"
(( jobs >= 2 )) || jobs=2
(( jobs <= 4 )) || jobs=4
# E2E_JUNIT names a file for a JUnit copy of the results (what `make test` counts from).
if [[ ${#node_args[@]} -eq 0 ]]; then
  node_args=(--test --test-reporter=spec --test-reporter-destination=stdout)
  [[ -n "${E2E_JUNIT:-}" ]] && node_args+=(--test-reporter=junit --test-reporter-destination="$E2E_JUNIT")
  # A test that hangs fails after 15 minutes rather than holding the run until CI's own limit.
  # (Not --test-force-exit: it ends the runner before the JUnit reporter has written its file.)
  node_args+=(--test-concurrency="$jobs" --test-timeout=900000 tests/)
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="$build/e2e-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
# Every test's home (settings, caches, photos, trash) is made below here and goes with it.
mkdir "$work/tmp"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 5 -screen 0 1400x1000x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 30 display <"$work/display"; then
  echo "e2e: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# Every program the tests start is watched for objects let go off its main thread (see
# e2e/harness.js, releaseWatch), into one log that is checked once the tests have ended.
# E2E_RELEASE_WATCH=0 runs them unwatched: the benchmarks would measure the watch's holds too.
release_log=""
if [[ "${E2E_RELEASE_WATCH:-1}" != 0 ]]; then
  release_log="$work/releases.log"
  : >"$release_log"
fi

cd "$root/e2e"
# Mesa's software renderer starts one thread a core in every program; a few are enough here.
status=0
TMPDIR="$work/tmp" DISPLAY=":$display" LP_NUM_THREADS="${LP_NUM_THREADS:-2}" QUENDRY_BIN="$build/bin/quendry" QUENDRY_E2E_ARTIFACTS="$artifacts" \
  QUENDRY_E2E_RELEASE_LOG="$release_log" node "${node_args[@]}" || status=$?
if [[ -n "$release_log" ]]; then
  bash "$root/scripts/check-main-thread-releases.sh" "$release_log" || status=1
fi
exit $status
