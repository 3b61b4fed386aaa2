#!/usr/bin/env bash
# Starts (or, with "stop", ends) the wineserver of the test prefix in STATE_DIR:
#   wine-boot.sh STATE_DIR [stop]
# The server stays up between the test binaries, so that each starts warm. Wine's own background
# processes are started here with no terminal or pipe, since a process started by a test would
# otherwise keep the test's output pipe open, and CTest would wait for it until the time-out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state="$(cd "$1" && pwd)"
export WINEPREFIX="$state/prefix"
if [ "${2:-}" = "stop" ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
wineserver -p </dev/null >/dev/null 2>&1 || true  # an error when one is running already
"$here/wine-run.sh" "$state" wineboot </dev/null >/dev/null 2>&1
