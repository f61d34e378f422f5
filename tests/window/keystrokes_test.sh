#!/usr/bin/env bash
# The window as a user drives it: real key strokes and clicks on the X display, through Wine,
# into the real program, at the prefix's resolution (96 dpi).
#   keystrokes_test.sh BOMCUT.exe WINE_RUN
set -u
exe=$1 wine_run=$2
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"

# Typing goes to the folder box at start; Enter finds; Shift+Tab twice reaches "Убрать BOM" from
# there; Space runs it; the files on disk lose their marks.
mkdir "$work/all"
for i in 1 2 3; do printf '\xef\xbb\xbfline %s' "$i" >"$work/all/k$i.txt"; done
printf 'plain' >"$work/all/plain.txt"
start
xdotool type --delay 15 "$(winpath "$work/all")"
xdotool key Return
sleep 1.5
xdotool key shift+Tab shift+Tab space
wait_stripped "$work/all/k3.txt"
for i in 1 2 3; do
  if [ "$(cat "$work/all/k$i.txt")" = "line $i" ]; then pass; else
    fail "k$i.txt still $(od -An -tx1 "$work/all/k$i.txt" | head -1)"; fi
done
if [ "$(cat "$work/all/plain.txt")" = plain ]; then pass; else fail "plain.txt changed"; fi

# Enter in the list does not search again: the row that the user took out stays out, and
# "Убрать BOM" leaves its file as it is.
mkdir "$work/pruned"
for i in 1 2 3; do printf '\xef\xbb\xbfline %s' "$i" >"$work/pruned/p$i.txt"; done
# The folder box has the focus after a run that empties the list; Tab away and back selects its
# text, so that typing replaces it.
xdotool key Tab shift+Tab
xdotool type --delay 15 "$(winpath "$work/pruned")"
xdotool key Return
sleep 1.5
xdotool key shift+Tab Home Delete
sleep 0.5
xdotool key Return
sleep 1
xdotool key shift+Tab space
sleep 1.5
left=0
for i in 1 2 3; do is_marked "$work/pruned/p$i.txt" && left=$((left + 1)); done
if [ "$left" = 1 ]; then pass; else fail "Enter in the list: $left files keep their mark, not 1"; fi
stop

# "Остановить" of the run, clicked, and Escape, each stop the run after the file in hand.
for how in click Escape; do
  rm -rf "$work/many"
  mkdir "$work/many"
  for i in $(seq 200); do
    { printf '\xef\xbb\xbf'; head -c 65536 /dev/zero; } >"$work/many/m$i.txt"
  done
  start "$(winpath "$work/many")"
  sleep 2
  xdotool key shift+Tab shift+Tab
  point_at $((120 + 3840)) $((1560 + 360)) 1695 375  # Command7, disabled until the run starts
  if [ "$how" = click ]; then xdotool key space click 1; else xdotool key space Escape; fi
  sleep 2
  left=0
  for i in $(seq 200); do is_marked "$work/many/m$i.txt" && left=$((left + 1)); done
  if [ "$left" -ge 100 ] && [ "$left" -lt 200 ]; then pass; else
    fail "stop by $how: $left of 200 files keep their mark"; fi
  stop
done

# Send To, or a drop on the program's icon: a folder is searched at once, files are listed
# whatever their names; the run strips exactly those.
mkdir -p "$work/sent/sub" "$work/loose"
printf '\xef\xbb\xbfa' >"$work/sent/a.txt"
printf '\xef\xbb\xbfb' >"$work/sent/sub/b.txt"
printf '\xef\xbb\xbfc' >"$work/sent/c.md"
start "$(winpath "$work/sent")"
sleep 1.5
xdotool key shift+Tab shift+Tab space
wait_stripped "$work/sent/sub/b.txt"
if ! is_marked "$work/sent/a.txt" && ! is_marked "$work/sent/sub/b.txt" && is_marked "$work/sent/c.md"; then
  pass; else fail "a folder on the command line: not searched as Find searches"; fi
stop
printf '\xef\xbb\xbfd' >"$work/loose/d.md"
printf '\xef\xbb\xbfe' >"$work/loose/e.txt"
printf '\xef\xbb\xbff' >"$work/loose/f.txt"
start "$(winpath "$work/loose/d.md")" "$(winpath "$work/loose/e.txt")"
xdotool key shift+Tab shift+Tab space
wait_stripped "$work/loose/e.txt"
if ! is_marked "$work/loose/d.md" && ! is_marked "$work/loose/e.txt" && is_marked "$work/loose/f.txt"; then
  pass; else fail "files on the command line: not listed as dropped files"; fi
stop

echo "keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
