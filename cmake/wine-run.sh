#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, the way the tests expect the machine:
#   wine-run.sh STATE_DIR PROGRAM.exe [ARGS...]
# STATE_DIR (build-windows/wine) holds the 32-bit prefix and the private zh_CN.UTF-8 locale that
# scripts/windows.sh prepared. Wine takes its ANSI code page from the Unix locale, so the
# programs run with ANSI and OEM code page 936 whatever the host's locale is.
set -euo pipefail
state="$(cd "$1" 2>/dev/null && pwd)" || { echo "wine-run.sh: no folder $1" >&2; exit 127; }
shift
if [ ! -f "$state/prefix/system.reg" ] || [ ! -d "$state/locale/zh_CN.UTF-8" ]; then
  echo "wine-run.sh: no Wine prefix in $state; run scripts/windows.sh first" >&2
  exit 127
fi
export WINEPREFIX="$state/prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs; nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The display: VELMORA_WINE_DISPLAY when given, else the Xvfb that wine-boot.sh started for the
# prefix (STATE_DIR/display), else none (the GUI-free programs need none).
if [ -n "${VELMORA_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$VELMORA_WINE_DISPLAY"
elif [ -s "$state/display" ]; then
  DISPLAY="$(cat "$state/display")"
  export DISPLAY
else
  unset DISPLAY
fi
# The locale is set for Wine only: this shell would warn that it cannot load it.
exec env LOCPATH="$state/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 wine "$@"
