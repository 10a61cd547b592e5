#!/usr/bin/env bash
# Start-up failures as a person meets them: without a display the program says why on standard
# error and exits 1; with its settings folder blocked by a file it shows a blocking message box
# (screenshot saved), keeps running until the box is closed, then exits 1.
# usage: startup_failures_test.sh QUENDRY X11_SCREENSHOT ARTIFACTS_DIR
set -euo pipefail
quendry="$1"
screenshot="$2"
artifacts="$3"
mkdir -p "$artifacts"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# 1. No display.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_DATA_HOME="$work/data" "$quendry" \
  >"$work/out" 2>"$work/err"
code=$?
set -e
[[ $code -eq 1 ]] || fail "no display: exit $code"
[[ "$(head -c 24 "$work/err")" == "Quendry couldn't start: " ]] || fail "no display: stderr $(cat "$work/err")"
echo "no display: exit 1, $(head -n 1 "$work/err")"

# 2. The settings folder's place taken by a file.
mkfifo "$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$work/display" || fail "Xvfb did not start"
export DISPLAY=":$display"
mkdir -p "$work/data"
echo "not a folder" >"$work/data/dev.brevalith.app"
HOME="$work" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$quendry" \
  >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window="$(timeout 30 xdotool search --sync --name '^Quendry Photo Cleaner$' | head -n 1)" ||
  fail "no message box appeared"
"$screenshot" "$artifacts/settings-folder-blocked.png"
# The box blocks: the process must still be there after a while with the box open.
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the program ended while its message box was open"
xdotool windowfocus --sync "$window" key --window "$window" Return
set +e
wait "$app_pid"
code=$?
set -e
app_pid=""
[[ $code -eq 1 ]] || fail "blocked settings folder: exit $code"
echo "blocked settings folder: message box shown, exit 1 after Return"
