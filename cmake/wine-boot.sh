#!/usr/bin/env bash
# Starts (or, with "stop", ends) the wineserver of the test prefix in STATE_DIR:
#   wine-boot.sh STATE_DIR [stop]
# The server stays up between the test binaries, so that each starts warm. Wine's own background
# processes are started here with no terminal or pipe, since a process started by a test would
# otherwise keep the test's output pipe open, and CTest would wait for it until the time-out.
#
# The window tests need a display: an Xvfb of its own (with -noreset, so that the root window
# survives the last client) is started first, on the first free display number, and written to
# STATE_DIR/display, where wine-run.sh finds it. Wine's desktop process starts on it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state="$(cd "$1" && pwd)"
export WINEPREFIX="$state/prefix"
if [ "${2:-}" = "stop" ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/display"
  fi
  exit 0
fi
if command -v Xvfb >/dev/null 2>&1; then
  if ! { [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; }; then
    rm -f "$state/display"
    number=90
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
      number=$((number + 1))
    done
    setsid Xvfb ":$number" -noreset -nolisten tcp -screen 0 1280x1024x24 </dev/null >/dev/null 2>&1 &
    echo $! > "$state/xvfb.pid"
    # The socket appears once the server listens (well under a second).
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$number" ] && break
      sleep 0.1
    done
    echo ":$number" > "$state/display"
    # A desktop process started without the display would keep the whole prefix off it.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
fi
wineserver -p </dev/null >/dev/null 2>&1 || true  # an error when one is running already
"$here/wine-run.sh" "$state" wineboot </dev/null >/dev/null 2>&1
