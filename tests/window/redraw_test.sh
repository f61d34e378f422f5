#!/usr/bin/env bash
# What the window shows after Maximize, Restore and a drag of its corner, made with real clicks
# on the X display, at two resolutions: a screenshot taken then must equal one taken after the
# whole window has been drawn afresh, so nothing was left painted over the status bar or the
# lower frame.
#   redraw_test.sh DEMO.exe REPAINT.exe WINE_RUN [OUT_DIR]
# The screenshots go to OUT_DIR, by default redraw/ in the folder the test runs in (the build
# tree, under ctest), where each run replaces the last run's.
set -u
demo=$1 repaint=$2 wine_run=$3
out=${4:-$PWD/redraw}
mkdir -p "$out"
dpi_key='HKCU\Control Panel\Desktop'
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"
on_cleanup() { "$wine_run" reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1; }

geometry() {  # x y width height of the window on the screen
  xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# The lower part of the window: the lower frame, the list and the status bar. The caret of the
# folder box, which blinks, lies above it.
lower() {
  local shot=$1 cut=$2
  import -window "$window" "$shot.full.png"
  read -r _ _ w h < <(geometry)
  convert "$shot.full.png" -crop "${w}x$((h - cut))+0+$cut" +repage "$shot"
}
# The window has come to rest: its size is no longer the one it had before the change, and two
# screenshots of it in a row are the same. A fault that leaves paint behind stays, so the wait
# hides none.
changed_from() { [ "$(geometry)" != "$1" ]; }
# A window not yet mapped cannot be read: the shot then fails, and is taken again.
at_rest() {
  local shot=$1 cut=$2
  lower "$shot.before.png" "$cut" 2>/dev/null
  sleep 0.3
  lower "$shot" "$cut" 2>/dev/null
  [ "$(compare -metric AE "$shot.before.png" "$shot" null: 2>&1)" = 0 ]
}
check_whole() {
  local name=$1 was=$2 cut
  wait_until changed_from "$was" || fail "$name: the window's size did not change"
  read -r _ _ _ h < <(geometry)
  cut=$((h * 45 / 100))
  wait_until at_rest "$out/$name.png" "$cut"
  "$wine_run" "$repaint" "$title" >/dev/null 2>&1
  wait_until at_rest "$out/$name.redrawn.png" "$cut"
  local differing
  differing=$(compare -metric AE "$out/$name.png" "$out/$name.redrawn.png" null: 2>&1)
  if [ "$differing" = 0 ]; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    echo "FAILED: $name: $differing pixels differ from the window drawn afresh ($out/$name.png)"
  fi
}

for dpi in 96 192; do
  "$wine_run" reg add "$dpi_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wine_run" "$demo" found >/dev/null 2>&1 &
  program=$!
  window=
  wait_until shown || { echo "FAILED: the window did not show at $dpi dpi"; exit 1; }
  read -r _ _ _ h < <(geometry)
  wait_until at_rest "$out/shown-${dpi}dpi.png" $((h * 45 / 100))
  read -r x y w h < <(geometry)
  caption_y=$((y + 10 * dpi / 96))
  # Maximize and Restore: a double click on the caption, as a user does.
  was=$(geometry)
  xdotool mousemove $((x + w / 3)) "$caption_y" click --repeat 2 --delay 80 1
  check_whole "maximized-${dpi}dpi" "$was"
  read -r x y w h < <(geometry)
  was=$(geometry)
  xdotool mousemove $((x + w / 3)) $((y + 10 * dpi / 96)) click --repeat 2 --delay 80 1
  check_whole "restored-${dpi}dpi" "$was"
  # A drag of the lower right corner, wider and taller, in steps.
  read -r x y w h < <(geometry)
  was=$(geometry)
  xdotool mousemove $((x + w - 2)) $((y + h - 2)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x + w - 2 + step * 25)) $((y + h - 2 + step * 15))
    sleep 0.1
  done
  xdotool mouseup 1
  check_whole "dragged-${dpi}dpi" "$was"
  stop
done
echo "redraw: $passed passed, $failed failed"
[ "$failed" = 0 ]
