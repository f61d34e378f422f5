# Sourced by the tests that drive the window with real key strokes: a scratch folder, the
# program started and ended, and what the tests ask of files. Needs exe and wine_run.
work=$(mktemp -d /tmp/bomcut-keys.XXXXXX)
program=
title='Обработчик UTF8 BOM'
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  if declare -F on_cleanup >/dev/null; then on_cleanup; fi
  rm -rf "$work"
}
trap cleanup EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
is_marked() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# Starts the program (with the arguments given) and gives its window the focus.
start() {
  "$wine_run" "$exe" "$@" >/dev/null 2>&1 &
  program=$!
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then echo "FAILED: the window did not show"; exit 1; fi
  sleep 0.5
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.2
}
stop() {
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
  for _ in $(seq 50); do
    xdotool search --name "$title" >/dev/null 2>&1 || break
    sleep 0.1
  done
}
# Waits until the file has lost its mark, for at most five seconds.
wait_stripped() {
  for _ in $(seq 50); do is_marked "$1" || return 0; sleep 0.1; done
  return 1
}
# Moves the mouse onto a control, given by its designed place in twips in the client area.
point_at() {
  local left=$1 top=$2 width=$3 height=$4 x y w h frame
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  frame=$(((w - 520) / 2))
  xdotool mousemove $((x + frame + (left + width / 2) / 15)) $((y + h - frame - 400 + (top + height / 2) / 15))
}
