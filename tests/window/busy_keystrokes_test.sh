#!/usr/bin/env bash
# The window as a user drives it with real key strokes and clicks, through Wine: the paths it is
# started with, an empty mask, and the list's column.
#   busy_keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"

status() { "$wine_run" "$probe" status 2>/dev/null | tr -d '\r'; }
box() { "$wine_run" "$probe" box 2>/dev/null | tr -d '\r'; }
column() { "$wine_run" "$probe" column 2>/dev/null | tr -d '\r'; }
# Waits until the status bar begins with one of the texts, for at most twenty seconds.
wait_status() {
  local now text
  for _ in $(seq 100); do
    now=$(status)
    for text in "$@"; do [[ "$now" == "$text"* ]] && return 0; done
    sleep 0.2
  done
  echo "status stays \"$now\", not \"$1...\""
  return 1
}
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "$2" >"$1"; }
# The window is gone, and with it the program, within twenty seconds.
wait_closed() {
  for _ in $(seq 100); do
    xdotool search --name "$title" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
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
rows=$("$wine_run" "$probe" rows | tr -d '\r')
if [ "$said" = "$expected" ] && [ "$rows" = 3 ]; then pass; else
  fail "started with paths: \"$said\" beside $rows rows"; fi
# The bar's tip names each path that came to nothing.
read -r bx by < <("$wine_run" "$probe" middle 1011 | tr -d '\r')
xdotool mousemove "$bx" "$by"
tip=
for _ in $(seq 30); do
  tip=$("$wine_run" "$probe" tip 2>/dev/null | tr -d '\r')
  [ -n "$tip" ] && break
  sleep 0.2
done
if [[ "$tip" == *"Файл без BOM: $(winpath "$work/plain.md")"* ]] &&
  [[ "$tip" == *"Не найден путь: $(winpath "$work/none")"* ]]; then pass; else
  fail "the status bar's tip: \"$tip\""; fi
xdotool mousemove 0 0
run_bom
wait_status "Все файлы" "Необработано"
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
for _ in $(seq 100); do
  window=$(xdotool search --name "$title" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
sleep 0.5
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
wait_status "Найдено" "Не найден"
said=$(status)
# The count is that of the files listed: the folder's and the file given after it.
if [ "$said" = "Найдено 2 файла(ов)" ] && [ "$("$wine_run" "$probe" rows | tr -d '\r')" = 2 ]; then
  pass; else fail "a folder ending in \\\": \"$said\""; fi
run_bom
wait_status "Все файлы" "Необработано"
if ! is_marked "$work/with blanks/c.txt" && ! is_marked "$work/files/f1.txt"; then pass; else
  fail "a folder ending in \\\": the folder or the file after it not listed"; fi
xdotool key alt+F4
# The program was started by the probe, which ends with it: a window left open is ended here.
wait_closed || { fail "the window did not close when idle"; xdotool windowkill "$window"; }
stop

# A mask box with no mask in it says so, and searches nothing.
marked "$work/one/a.txt" a
start "$(winpath "$work/one")"
wait_status "Найдено 1 "
for mask in ';;' '  '; do
  point_at $((120 + 1320)) $((120 + 840)) 1575 285  # the mask box
  xdotool click 1 key End shift+Home
  xdotool type --delay 15 "$mask"
  xdotool key Return
  sleep 0.5
  said=$(status)
  rows=$("$wine_run" "$probe" rows | tr -d '\r')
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
sleep 1
read -r width inside lx ly < <(column)
if [ "$inside" -gt 900 ] && [ "$width" -le "$inside" ] && [ "$width" -ge $((inside - 10)) ]; then
  pass; else fail "maximized: the column is $width px wide in a list of $inside"; fi
xdotool mousemove $((lx + 2 + width)) $((ly + 10)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((lx + 2 + width - step * 50)) $((ly + 10)); sleep 0.05; done
xdotool mouseup 1
sleep 0.3
read -r dragged _ _ _ < <(column)
read -r fx fy < <("$wine_run" "$probe" middle 1009 | tr -d '\r')  # "Найти"
xdotool mousemove "$fx" "$fy" click 1
sleep 0.5
wait_status "Найдено"
read -r after _ _ _ < <(column)
if [ "$dragged" -lt $((width - 200)) ] && [ "$after" = "$dragged" ]; then pass; else
  fail "a column dragged from $width to $dragged px is $after px after the next search"; fi
read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4}
  /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((x + w / 3)) $((y + 10)) click --repeat 2 --delay 80 1
sleep 1
read -r width inside _ _ < <(column)
if [ "$inside" -lt 900 ] && [ "$width" -le "$inside" ] && [ "$width" -ge $((inside - 10)) ]; then
  pass; else fail "restored: the column is $width px wide in a list of $inside"; fi
stop

echo "busy keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
