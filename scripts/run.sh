#!/usr/bin/env bash
# Builds the program and starts it under Wine. With a display it opens the window there and
# waits until it is closed; without one it opens it in a Wine desktop on a private display,
# saves a screenshot and prints the screenshot's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
# The product is the 32-bit build; where this machine cannot run 32-bit programs, the 64-bit
# one is what Wine can start.
arch=win32
if ! $wine_env_32bit; then
  arch=win64
  echo "run.sh: $wine_env_32bit_why: starting the 64-bit build" >&2
fi
bash "$root/scripts/build.sh" "$arch" bomcut
program=$root/build/$arch/src/app/bomcut.exe

if [ -n "${DISPLAY:-}" ]; then
  wine_env_start
  exec wine "$program"
fi
mkdir -p "$root/build/shots"
bash "$root/scripts/screenshot.sh" "$root/build/shots/bomcut.png" 96 "$program"
