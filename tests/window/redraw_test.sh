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
title='Обработчик UTF8 BOM'
program=
dpi_key='HKCU\Control Panel\Desktop'
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  "$wine_run" reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}
trap cleanup EXIT
passed=0 failed=0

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
check_whole() {
  local name=$1 cut
  sleep 1
  read -r _ _ _ h < <(geometry)
  cut=$((h * 45 / 100))
  lower "$out/$name.png" "$cut"
  "$wine_run" "$repaint" "$title" >/dev/null 2>&1
  sleep 0.5
  lower "$out/$name.redrawn.png" "$cut"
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
  for _ in $(seq 100); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then echo "FAILED: the window did not show at $dpi dpi"; exit 1; fi
  sleep 2
  read -r x y w h < <(geometry)
  caption_y=$((y + 10 * dpi / 96))
  # Maximize and Restore: a double click on the caption, as a user does.
  xdotool mousemove $((x + w / 3)) "$caption_y" click --repeat 2 --delay 80 1
  check_whole "maximized-${dpi}dpi"
  read -r x y w h < <(geometry)
  xdotool mousemove $((x + w / 3)) $((y + 10 * dpi / 96)) click --repeat 2 --delay 80 1
  check_whole "restored-${dpi}dpi"
  # A drag of the lower right corner, wider and taller, in steps.
  read -r x y w h < <(geometry)
  xdotool mousemove $((x + w - 2)) $((y + h - 2)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x + w - 2 + step * 25)) $((y + h - 2 + step * 15))
    sleep 0.1
  done
  xdotool mouseup 1
  check_whole "dragged-${dpi}dpi"
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
  for _ in $(seq 50); do
    xdotool search --name "$title" >/dev/null 2>&1 || break
    sleep 0.1
  done
done
echo "redraw: $passed passed, $failed failed"
[ "$failed" = 0 ]
