#!/usr/bin/env bash
# Builds the program and starts it under Wine. With a display it opens the window there and
# waits until it is closed; without one it opens it in a Wine desktop on a private display,
# saves a screenshot and prints the screenshot's path. It says which build it starts, and why
# when Wine cannot start it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
# The product is the 32-bit build; where this machine cannot run 32-bit programs, the 64-bit
# one is what Wine can start.
arch=win32 which="the 32-bit build"
if ! $wine_env_32bit; then
  arch=win64 which="the 64-bit build, since $wine_env_32bit_why"
fi
bash "$root/scripts/build.sh" "$arch" bomcut
program=$root/build/$arch/src/app/bomcut.exe
echo "run.sh: starting $which: ${program#"$root"/}" >&2
command -v wine >/dev/null || { echo "run.sh: Wine is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
  trap wine_env_stop EXIT
  wine_env_start || { echo "run.sh: Wine could not start on the display $DISPLAY (see above)" >&2; exit 1; }
  log=$root/build/run.log
  status=0
  bash "$root/scripts/wine-run.sh" "$program" 2>"$log" || status=$?
  if [ $status != 0 ]; then
    echo "run.sh: bomcut.exe under Wine ended with status $status; Wine printed:" >&2
    tail -n 20 "$log" >&2
    [ $status != 126 ] && [ $status != 127 ] ||
      echo "run.sh: Wine's loader could not be started (status $status: $([ $status = 126 ] && echo "not executable here" || echo "not found"))" >&2
  fi
  exit $status
fi
mkdir -p "$root/build/shots"
bash "$root/scripts/screenshot.sh" "$root/build/shots/bomcut.png" 96 "$program"
