#!/usr/bin/env bash
# The window as a user drives it: real key strokes on the X display, through Wine, into the
# real program. Typing goes to the folder box at start; Enter finds; Shift+Tab twice reaches
# "Убрать BOM" from there; Space runs it; the files on disk lose their marks.
#   keystrokes_test.sh BOMCUT.exe WINE_RUN
set -u
exe=$1 wine_run=$2
work=$(mktemp -d /tmp/bomcut-keys.XXXXXX)
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for i in 1 2 3; do printf '\xef\xbb\xbfline %s' "$i" >"$work/k$i.txt"; done
printf 'plain' >"$work/plain.txt"

"$wine_run" "$exe" >/dev/null 2>&1 &
program=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name 'Обработчик UTF8 BOM' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then echo "FAILED: the window did not show"; exit 1; fi
sleep 0.5
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.2
xdotool type --delay 15 "Z:${work//\//\\}"
xdotool key Return
sleep 1.5
xdotool key shift+Tab shift+Tab space
for _ in $(seq 50); do
  [ "$(head -c 3 "$work/k3.txt" | od -An -tx1 | tr -d ' \n')" = 6c696e ] && break
  sleep 0.1
done

passed=0 failed=0
for i in 1 2 3; do
  if [ "$(cat "$work/k$i.txt")" = "line $i" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: k$i.txt still $(od -An -tx1 "$work/k$i.txt" | head -1)"; fi
done
if [ "$(cat "$work/plain.txt")" = plain ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: plain.txt changed"; fi
echo "keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
