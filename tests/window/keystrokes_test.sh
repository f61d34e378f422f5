#!/usr/bin/env bash
# The window as a user drives it: real key strokes and clicks on the X display, through Wine,
# into the real program, at the prefix's resolution (96 dpi).
#   keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"

# Typing goes to the folder box at start; Enter finds; Shift+Tab twice reaches "Убрать BOM" from
# there; Space runs it; the files on disk lose their marks.
mkdir "$work/all"
for i in 1 2 3; do printf '\xef\xbb\xbfline %s' "$i" >"$work/all/k$i.txt"; done
printf 'plain' >"$work/all/plain.txt"
start
xdotool type --delay 15 "$(winpath "$work/all")"
xdotool key Return
wait_status "Найдено"
xdotool key shift+Tab shift+Tab space
wait_status "${run_ended[@]}"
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
wait_status "Найдено 3 "
xdotool key shift+Tab Home Delete
wait_until rows_are 2 || fail "Delete in the list: $(ask rows) rows, not 2"
# A search that Enter started would end before the run's keys are taken, which come after it;
# the run then strips all three.
xdotool key Return
xdotool key shift+Tab space
wait_status "${run_ended[@]}"
left=0
for i in 1 2 3; do is_marked "$work/pruned/p$i.txt" && left=$((left + 1)); done
if [ "$left" = 1 ]; then pass; else fail "Enter in the list: $left files keep their mark, not 1"; fi
stop

# "Остановить" of the run, clicked, and Escape, each stop the run after the file in hand: the
# stop, sent with the key that starts the run, is taken long before the run could pass 200
# files, and the file in hand when it comes is finished. How many files that is depends on the
# machine's speed, so the count is checked against what the run must leave whatever it is: at
# least one stripped, at least one left, every file whole, and the status bar agreeing.
for how in click Escape; do
  rm -rf "$work/many"
  mkdir "$work/many"
  for i in $(seq 200); do
    { printf '\xef\xbb\xbf'; head -c 65536 /dev/zero; } >"$work/many/m$i.txt"
  done
  start "$(winpath "$work/many")"
  wait_status "Найдено 200 "
  xdotool key shift+Tab shift+Tab
  point_at $((120 + 3840)) $((1560 + 360)) 1695 375  # Command7, disabled until the run starts
  if [ "$how" = click ]; then xdotool key space click 1; else xdotool key space Escape; fi
  wait_status "${run_ended[@]}"
  said=$(status)
  left=0 whole=0
  for i in $(seq 200); do
    is_marked "$work/many/m$i.txt" && left=$((left + 1))
    case $(stat -c %s "$work/many/m$i.txt") in 65536 | 65539) whole=$((whole + 1)) ;; esac
  done
  if [ "$left" -ge 1 ] && [ "$left" -lt 200 ] && [ "$whole" = 200 ] &&
    [ "$said" = "Необработано $left файлов(а)" ]; then pass; else
    fail "stop by $how: $left of 200 files keep their mark, $whole whole, \"$said\""; fi
  stop
done

# Send To, or a drop on the program's icon: a folder is searched at once, files are listed
# whatever their names; the run strips exactly those.
mkdir -p "$work/sent/sub" "$work/loose"
printf '\xef\xbb\xbfa' >"$work/sent/a.txt"
printf '\xef\xbb\xbfb' >"$work/sent/sub/b.txt"
printf '\xef\xbb\xbfc' >"$work/sent/c.md"
start "$(winpath "$work/sent")"
wait_status "Найдено"
xdotool key shift+Tab shift+Tab space
wait_status "${run_ended[@]}"
if ! is_marked "$work/sent/a.txt" && ! is_marked "$work/sent/sub/b.txt" && is_marked "$work/sent/c.md"; then
  pass; else fail "a folder on the command line: not searched as Find searches"; fi
stop
printf '\xef\xbb\xbfd' >"$work/loose/d.md"
printf '\xef\xbb\xbfe' >"$work/loose/e.txt"
printf '\xef\xbb\xbff' >"$work/loose/f.txt"
start "$(winpath "$work/loose/d.md")" "$(winpath "$work/loose/e.txt")"
# Files alone are listed without a word in the status bar.
wait_until rows_are 2 || fail "files on the command line: $(ask rows) rows, not 2"
xdotool key shift+Tab shift+Tab space
wait_status "${run_ended[@]}"
if ! is_marked "$work/loose/d.md" && ! is_marked "$work/loose/e.txt" && is_marked "$work/loose/f.txt"; then
  pass; else fail "files on the command line: not listed as dropped files"; fi
stop

echo "keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
