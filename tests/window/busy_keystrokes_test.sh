#!/usr/bin/env bash
# The window as a user drives it with real key strokes and clicks, through Wine: the paths it is
# started with, an empty mask, and the list's column.
#   busy_keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"

column() { ask column; }
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "$2" >"$1"; }
tip_shown() { tip=$(ask tip); [ -n "$tip" ]; }
# The column fills the list, whose inside is wider than 900 px (maximized) or not (restored):
# sets width and inside.
column_fills() {
  read -r width inside _ _ < <(column)
  [ -n "$inside" ] || return 1
  if [ "$1" = wider ]; then [ "$inside" -gt 900 ] || return 1; else [ "$inside" -lt 900 ] || return 1; fi
  [ "$width" -le "$inside" ] && [ "$width" -ge $((inside - 10)) ]
}
# The dragged column has come to rest well narrower than it was: sets dragged.
column_dragged() {
  local again
  read -r dragged _ _ _ < <(column)
  [ -n "$dragged" ] && [ "$dragged" -lt $((width - 200)) ] || return 1
  sleep 0.5
  read -r again _ _ _ < <(column)
  [ "$again" = "$dragged" ]
}
run_bom() { xdotool key shift+Tab shift+Tab space; }

# Several folders, a path that names nothing and a file without the mark, as Send To passes
# them: every folder is searched into the list, the rest is said.
marked "$work/one/a.txt" a
marked "$work/two/deep/b.txt" b
printf 'plain' >"$work/plain.md"
marked "$work/given.txt" g
start "$(winpath "$work/one")" "$(winpath "$work/two")" "$(winpath "$work/none")" \
  "$(winpath "$work/plain.md")" "$(winpath "$work/given.txt")"
wait_status "Найдено"
said=$(status)
# Counted are the files listed: the folders' and the file given beside them; what came to
# nothing is said by counts, so that the line fits the bar.
expected="Найдено 3 файла(ов). Без BOM: 1, не найдено: 1"
rows=$(ask rows)
if [ "$said" = "$expected" ] && [ "$rows" = 3 ]; then pass; else
  fail "started with paths: \"$said\" beside $rows rows"; fi
# The bar's tip names each path that came to nothing.
read -r bx by < <(ask middle 1011)
xdotool mousemove "$bx" "$by"
tip=
wait_until tip_shown
if [[ "$tip" == *"Файл без BOM: $(winpath "$work/plain.md")"* ]] &&
  [[ "$tip" == *"Не найден путь: $(winpath "$work/none")"* ]]; then pass; else
  fail "the status bar's tip: \"$tip\""; fi
xdotool mousemove 0 0
run_bom
wait_status "${run_ended[@]}"
if ! is_marked "$work/one/a.txt" && ! is_marked "$work/two/deep/b.txt" &&
  ! is_marked "$work/given.txt"; then pass; else
  fail "started with two folders: not both searched"; fi
stop

# A quoted folder that ends in a backslash, typed as cmd invites: "X:\with blanks\" X:\f.txt.
marked "$work/with blanks/c.txt" c
marked "$work/files/f1.txt" f
"$wine_run" "$probe" start "$(winpath "$exe")" \
  "\"$(winpath "$work/with blanks")\\\" $(winpath "$work/files/f1.txt")" >/dev/null 2>&1 &
program=$!
take_window
wait_status "Найдено" "Не найден"
said=$(status)
# The count is that of the files listed: the folder's and the file given after it.
if [ "$said" = "Найдено 2 файла(ов)" ] && [ "$(ask rows)" = 2 ]; then
  pass; else fail "a folder ending in \\\": \"$said\""; fi
run_bom
wait_status "${run_ended[@]}"
if ! is_marked "$work/with blanks/c.txt" && ! is_marked "$work/files/f1.txt"; then pass; else
  fail "a folder ending in \\\": the folder or the file after it not listed"; fi
xdotool key alt+F4
# The program was started by the probe, which ends with it: a window left open is ended here.
wait_until gone || { fail "the window did not close when idle"; xdotool windowkill "$window"; }
stop

# A mask box with no mask in it says so, and searches nothing. Each mask follows a search
# that found the file, so that what the status bar says next is the mask's own answer.
marked "$work/one/a.txt" a
start "$(winpath "$work/one")"
wait_status "Найдено 1 "
type_mask() {
  point_at $((120 + 1320)) $((120 + 840)) 1575 285  # the mask box
  xdotool click 1 key End shift+Home
  xdotool type --delay 15 "$1"
  xdotool key Return
}
for mask in ';;' '  '; do
  if [ "$(status)" != "Найдено 1 файла(ов)" ]; then
    type_mask '*.txt'
    wait_status "Найдено 1 "
  fi
  type_mask "$mask"
  wait_until status_not "Найдено 1 файла(ов)"
  said=$(status)
  rows=$(ask rows)
  # Nothing is searched for no name, and the last search's files leave the list.
  if [ "$said" = "Не указана маска файлов" ] && [ "$rows" = 0 ]; then pass; else
    fail "mask \"$mask\": \"$said\" beside $rows rows"; fi
done
stop

# Maximized, the list's column fills the list; a width that the user drags stays through the
# next search, until the window's size changes.
long=$work/a-folder-with-a-rather-long-name-so-that-its-paths-are-wider-than-the-designed-column
marked "$long/and-a-file-with-a-long-name-as-well-to-make-the-path-longer-still.txt" x
start "$(winpath "$long")"
wait_status "Найдено"
read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4}
  /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((x + w / 3)) $((y + 10)) click --repeat 2 --delay 80 1
if wait_until column_fills wider; then pass; else
  fail "maximized: the column is $width px wide in a list of $inside"; fi
read -r width inside lx ly < <(column)
xdotool mousemove $((lx + 2 + width)) $((ly + 10)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((lx + 2 + width - step * 50)) $((ly + 10)); sleep 0.05; done
xdotool mouseup 1
dragged=
wait_until column_dragged
read -r fx fy < <(ask middle 1009)  # "Найти"
# A second file, so that the status bar tells the next search's end from the last one's.
marked "$long/b.txt" b
xdotool mousemove "$fx" "$fy" click 1
wait_status "Найдено 2 "
read -r after _ _ _ < <(column)
if [ -n "$dragged" ] && [ "$dragged" -lt $((width - 200)) ] && [ "$after" = "$dragged" ]; then pass; else
  fail "a column dragged from $width to $dragged px is $after px after the next search"; fi
read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4}
  /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((x + w / 3)) $((y + 10)) click --repeat 2 --delay 80 1
if wait_until column_fills narrower; then
  pass; else fail "restored: the column is $width px wide in a list of $inside"; fi
stop

echo "busy keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
