#!/usr/bin/env bash
# Builds the program and starts it under Wine. With a display it opens the window there and
# waits until it is closed; without one it opens it in a Wine desktop on a private display,
# saves a screenshot and prints the screenshot's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" win32
program=$root/build/win32/src/app/bomcut.exe

if [ -n "${DISPLAY:-}" ]; then
  source "$root/scripts/wine-env.sh"
  wine_env_start
  exec wine "$program"
fi
mkdir -p "$root/build/shots"
bash "$root/scripts/screenshot.sh" "$root/build/shots/bomcut.png" 96 "$program"
