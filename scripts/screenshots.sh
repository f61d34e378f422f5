#!/usr/bin/env bash
# Makes the screenshots that the README shows, in docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" win32
demo=$root/build/win32/tools/demo_window.exe
out=$root/docs/screenshots
mkdir -p "$out"
shoot() {
  local name=$1 dpi=$2; shift 2
  # A desktop that holds the window at its designed size at that resolution.
  local desktop=$((620 * dpi / 96))x$((500 * dpi / 96))
  SCREENSHOT_DESKTOP=$desktop bash "$root/scripts/screenshot.sh" "$out/$name.png" "$dpi" "$demo" "$@" >/dev/null
  # The window's frame only: the Wine desktop around it, of one colour, is cut away.
  local shot=$out/$name.png desktop_colour
  convert "$shot" -crop "$desktop+0+0" +repage "$shot"
  desktop_colour=$(convert "$shot" -format '%[pixel:p{w-1,h-1}]' info:)
  convert "$shot" -bordercolor "$desktop_colour" -border 1 -fuzz 0 -trim +repage "$shot"
  echo "$out/$name.png"
}
shoot start-96dpi 96
shoot start-144dpi 144
shoot start-192dpi 192
shoot found 96 found
shoot failed 96 failed
shoot failed-192dpi 192 failed
