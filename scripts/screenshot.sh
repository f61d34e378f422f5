#!/usr/bin/env bash
# Takes a screenshot of a Windows program in a Wine desktop on a private display:
#   screenshot.sh OUT.png DPI PROGRAM.exe [ARGS...]
# The program is given a few seconds to show itself, then the picture is taken and the
# program ended.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$1 dpi=$2; shift 2
source "$root/scripts/wine-env.sh"
saved_display=${DISPLAY:-}
unset DISPLAY  # always a private display, so the picture holds only this program
trap wine_env_stop EXIT
wine_env_start
wine_env_set_dpi "$dpi"
log=$root/build/screenshot.log
wine explorer "/desktop=bomcut,${SCREENSHOT_DESKTOP:-900x700}" "$@" >"$log" 2>&1 &
program=$!
sleep "${SCREENSHOT_DELAY:-6}"
# A Wine that could not start the program has ended by now: no picture of an empty screen.
if ! kill -0 "$program" 2>/dev/null; then
  status=0
  wait "$program" || status=$?
  echo "screenshot: Wine could not start $1 (status $status); it printed:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
import -window root "$out"
kill "$program" 2>/dev/null || true
wine_env_set_dpi 96
[ -n "$saved_display" ] && export DISPLAY=$saved_display
echo "$out"
