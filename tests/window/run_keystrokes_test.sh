#!/usr/bin/env bash
# The processing run as a user meets it, with real key strokes and clicks through Wine: a box,
# the menu or the folder picker opened in the middle of a run holds it between two files, Esc
# and Alt+F4 end it after the file in hand; a listed file changed since Find is stripped; a
# listed folder can be renamed or removed by another program while the list is shown, and the
# run then refuses its files with the reason; a folder's red row alone starts no run, and a run
# beside one says what it left.
#   run_keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"

wait_box() { wait_until has_box; }
wait_no_box() { wait_until no_box; }
in_menu() { [ "$(ask menu)" = 1 ]; }
held_said() { grep -qs held "$work/held"; }
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "$2" >"$1"; }
# From where the focus rests after a search started with the program, to "Убрать BOM" and on.
to_run=(shift+Tab shift+Tab space)

# Enough files that the run still goes on while the test waits for a box to go and opens the
# menu after it.
files=2000 size=4096
mkdir "$work/many"
python3 -c 'import sys
body = b"\xef\xbb\xbf" + bytes(int(sys.argv[3]))
for i in range(int(sys.argv[2])):
    open("%s/m%04d.txt" % (sys.argv[1], i), "wb").write(body)' "$work/many" "$files" "$size"
left() { find "$work/many" -name '*.txt' -size $((size + 3))c | wc -l; }
# The run is held: while what holds it stays open, at most the file that was in hand when it
# opened is finished, however long it is watched; a second is enough to see a run that goes on.
expect_held() {
  local before after
  before=$(left)
  sleep 1
  after=$(left)
  if [ "$after" -gt 0 ] && [ $((before - after)) -le 1 ]; then pass; else
    fail "$1 during the run: $before files marked when it opened, $after a second later"; fi
}

start "$(winpath "$work/many")"
wait_status "Найдено $files "
# F1 comes while the run's first file is in hand: the About box holds the run after that file.
xdotool key "${to_run[@]}" F1
if wait_box && [ "$(ask box)" = "О программе" ]; then pass; else fail "F1 during the run: no box"; fi
expect_held "the About box"
# Closed, the box lets the run go on; the menu opened then holds it again. F10 is sent once the
# box has gone and the window has the focus back: sent with the Return that closes the box, it
# can reach the box instead, and the menu never opens.
xdotool key Return
wait_no_box || fail "the About box did not close"
wait_until focused || fail "the window did not take the focus back from the About box"
xdotool key F10
wait_until in_menu || fail "F10 during the run: no menu"
expect_held "the menu"
xdotool key Escape
# "..." is open during a run, and its picker holds the run too.
read -r px py < <(ask middle 1004)
xdotool mousemove "$px" "$py" click 1
if wait_box; then pass; else fail "a click on \"...\" during the run: no folder picker"; fi
expect_held "the folder picker"
# Esc closes the picker, and the next Esc stops the run after the file in hand.
xdotool key Escape Escape
wait_status "${run_ended[@]}"
stopped=$(left)
if [[ "$(status)" == "Необработано $stopped файлов(а)" ]] && [ "$stopped" -gt 0 ] &&
  [ "$stopped" -lt "$files" ]; then pass; else
  fail "Esc during the run: \"$(status)\" with $stopped files marked"; fi
# Alt+F4 as the run starts again: the file in hand is finished, and the window closes.
read -r bx by < <(ask middle 1013)
xdotool mousemove "$bx" "$by" click 1 key alt+F4
if wait_until gone; then pass; else fail "Alt+F4 during the run: the window stays"; fi
stop
after=$(left)
whole=$(find "$work/many" -name '*.txt' \( -size $((size + 3))c -o -size ${size}c \) | wc -l)
stripped=$(find "$work/many" -name '*.txt' -size ${size}c | wc -l)
if [ "$whole" = "$files" ] && [ $((stripped + after)) = "$files" ] && [ "$after" -lt "$stopped" ] &&
  [ "$after" -gt 0 ]; then pass; else
  fail "after Alt+F4: $after of $stopped files left marked, $whole of $files whole"; fi
for f in "$work/many"/*.txt; do
  if [ "$(stat -c %s "$f")" = "$size" ] && is_marked "$f"; then fail "$f cut wrong"; break; fi
done

# Changed since Find, still beginning with the mark: edited, only touched, and saved by rename
# as many editors save. Each is stripped; the rest of what it holds now stays.
mkdir "$work/changed"
for name in edited touched renamed plain; do marked "$work/changed/$name.txt" "$name"; done
start "$(winpath "$work/changed")"
wait_status "Найдено 4 "
printf ' and more' >>"$work/changed/edited.txt"
touch -d '2001-01-01' "$work/changed/touched.txt"
printf '\xef\xbb\xbfsaved anew' >"$work/changed/renamed.tmp"
mv -f "$work/changed/renamed.tmp" "$work/changed/renamed.txt"
xdotool key "${to_run[@]}"
wait_status "${run_ended[@]}"
said=$(status)
if [ "$said" = "Все файлы успешно обработаны" ] &&
  [ "$(cat "$work/changed/edited.txt")" = "edited and more" ] &&
  [ "$(cat "$work/changed/touched.txt")" = touched ] &&
  [ "$(cat "$work/changed/renamed.txt")" = "saved anew" ]; then pass; else
  fail "files changed since Find: \"$said\""; fi
stop

# A listed file moved out of its folder after Find, a link to it put in its place: the run takes
# a file as found only by its index and change time, and a move changes the latter, so the link
# is refused and the file outside keeps its mark; the other file of the folder is stripped.
mkdir -p "$work/relinked" "$work/relinked-away"
for name in kept moved; do marked "$work/relinked/$name.txt" "$name"; done
start "$(winpath "$work/relinked")"
wait_status "Найдено 2 "
mv "$work/relinked/moved.txt" "$work/relinked-away/moved.txt"
ln -s "$work/relinked-away/moved.txt" "$work/relinked/moved.txt"
xdotool key "${to_run[@]}"
wait_status "${run_ended[@]}"
said=$(status)
if [ "$said" = "Необработано 1 файлов(а)" ] && ! is_marked "$work/relinked/kept.txt" &&
  is_marked "$work/relinked-away/moved.txt" && [ -L "$work/relinked/moved.txt" ]; then pass; else
  fail "a listed file moved away and linked to after Find: \"$said\""; fi
stop

# A listed folder is not held: another program renames one, removes another (emptied first)
# and swaps a third for a folder of the same name, while the list is shown. The run refuses
# their files, each with the reason, and strips the file whose folder is as it was.
for name in moved removed swapped kept; do marked "$work/tree/$name/f.txt" "$name"; done
start "$(winpath "$work/tree")"
wait_status "Найдено 4 "
if ask move "$(winpath "$work/tree/moved")" "$(winpath "$work/tree/moved-away")"; then pass; else
  fail "a listed folder cannot be renamed while the list is shown"; fi
rm "$work/tree/removed/f.txt"
if ask rmdir "$(winpath "$work/tree/removed")"; then pass; else
  fail "a listed folder cannot be removed while the list is shown"; fi
ask move "$(winpath "$work/tree/swapped")" "$(winpath "$work/tree/swapped-old")" ||
  fail "a listed folder cannot be renamed for the swap"
marked "$work/tree/swapped/f.txt" "in its place"
xdotool key "${to_run[@]}"
wait_status "Необработано"
said=$(status)
if [ "$said" = "Необработано 3 файлов(а)" ] && ! is_marked "$work/tree/kept/f.txt" &&
  is_marked "$work/tree/moved-away/f.txt" && is_marked "$work/tree/swapped/f.txt" &&
  is_marked "$work/tree/swapped-old/f.txt"; then pass; else
  fail "folders moved, removed and swapped after Find: \"$said\""; fi
# The first failed row, selected, tells why.
read -r lx ly < <(ask middle 1016)
xdotool mousemove "$lx" "$ly" click 1 key Home
wait_until status_not "$said"
said=$(status)
if [ "$said" = "Папка файла перемещена или заменена после поиска" ]; then pass; else
  fail "the reason of a row whose folder moved: \"$said\""; fi
stop

# A folder that cannot be opened is a red row; alone in the list it starts no run. Beside a
# file, the run strips the file and says that the folder's row stays.
mkdir -p "$work/locked/shut"
hold_pid=
on_cleanup() { [ -n "$hold_pid" ] && kill "$hold_pid" 2>/dev/null; }
"$wine_run" "$probe" hold "$(winpath "$work/locked/shut")" >"$work/held" 2>&1 &
hold_pid=$!
wait_until held_said || fail "the folder could not be held: $(cat "$work/held")"
start "$(winpath "$work/locked")"
wait_status "Найдено 0 файла(ов), недоступных папок: 1"
if [ "$(ask rows)" = 1 ] && [ "$(ask enabled 1013)" = 0 ]; then pass; else
  fail "a folder's red row alone: $(ask rows) rows, \"Убрать BOM\" enabled $(ask enabled 1013)"; fi
stop
marked "$work/locked/a.txt" a
start "$(winpath "$work/locked")"
wait_status "Найдено 1 файла(ов), недоступных папок: 1"
xdotool key "${to_run[@]}"
wait_status "${run_ended[@]}"
said=$(status)
if [ "$said" = "Обработано 1 файла(ов), недоступных папок: 1" ] && ! is_marked "$work/locked/a.txt" &&
  [ "$(ask rows)" = 1 ]; then pass; else fail "a run beside a folder's red row: \"$said\""; fi
stop
kill "$hold_pid" 2>/dev/null
wait "$hold_pid" 2>/dev/null
hold_pid=

# Many folders, each with a marked file, while the Wine server that holds every open handle can
# hold only a few hundred more: the list keeps no folder open, so every file is listed, none
# vanishes and no folder turns red for want of a handle, and the run strips them all.
server_pid() {
  local prefix=${WINEPREFIX:-$(dirname "$wine_run")/../build/wine} dir pid
  dir=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  for pid in $(pgrep wineserver); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$dir" ] && echo "$pid" && return 0
  done
  return 1
}
folders=500
python3 -c 'import os, sys
for i in range(int(sys.argv[2])):
    d = "%s/d%03d" % (sys.argv[1], i)
    os.makedirs(d)
    open(d + "/f.txt", "wb").write(b"\xef\xbb\xbfx")' "$work/folders" "$folders"
start "$(winpath "$work/folders")"
server=$(server_pid) || server=
stop
if [ -n "$server" ]; then
  soft=$(prlimit --pid "$server" --nofile --output SOFT --noheadings | tr -d ' ')
  on_cleanup() { prlimit --pid "$server" --nofile="$soft": 2>/dev/null; }
  prlimit --pid "$server" --nofile=$(($(ls "/proc/$server/fd" | wc -l) + 300)):
  start "$(winpath "$work/folders")"
  wait_status "Найдено"
  said=$(status)
  rows=$(ask rows)
  xdotool key "${to_run[@]}"
  wait_status "${run_ended[@]}"
  ran=$(status)
  stop
  prlimit --pid "$server" --nofile="$soft":
  on_cleanup() { :; }
  left=$(find "$work/folders" -name f.txt -size 4c | wc -l)
  if [ "$said" = "Найдено $folders файла(ов)" ] && [ "$rows" = "$folders" ] &&
    [ "$ran" = "Все файлы успешно обработаны" ] && [ "$left" = 0 ]; then pass; else
    fail "$folders folders under a handle limit: \"$said\" beside $rows rows, then \"$ran\" with $left files marked"; fi
else
  fail "the Wine server of the prefix was not found"
fi

echo "run keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
