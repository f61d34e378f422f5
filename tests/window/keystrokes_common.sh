# Sourced by the tests that drive the window with real key strokes: a scratch folder, the
# program started and ended, what the tests ask of files and of the window, and the waits for
# what the window does. Needs exe and wine_run, and probe (window_probe.exe) for ask.
work=$(mktemp -d "${TMPDIR:-/tmp}/bomcut-keys.XXXXXX")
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


# Runs the command until it succeeds, and fails only when it has not after wait_guard seconds
# (120 unless set). The guard is there for a hang alone: a wait ends as soon as its condition
# holds, so a loaded machine only waits longer, and a verdict never rests on how fast it is.
wait_until() {
  local deadline=$((SECONDS + ${wait_guard:-120}))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# What window_probe answers about the window, without Wine's line ends.
ask() { "$wine_run" "$probe" "$@" 2>/dev/null | tr -d '\r'; }
status() { ask status; }
# Whether the status bar begins with one of the texts.
status_begins() {
  local now text
  now=$(status)
  for text in "$@"; do [[ "$now" == "$text"* ]] && return 0; done
  return 1
}
# Waits until the status bar begins with one of the texts. Each text must be one that the
# status bar did not show already, or the wait waits for nothing.
wait_status() {
  wait_until status_begins "$@" && return 0
  echo "status stays \"$(status)\", not \"$1...\""
  return 1
}
# What the status bar says when a run has ended, whichever way it ended.
run_ended=("Все файлы" "Необработано" "Обработано")
status_not() { [ "$(status)" != "$1" ]; }
rows_are() { [ "$(ask rows)" = "$1" ]; }
has_box() { [ -n "$(ask box)" ]; }
no_box() { [ -z "$(ask box)" ]; }
shown() {
  window=$(xdotool search --name "$title" 2>/dev/null | head -1)
  [ -n "$window" ]
}
gone() { ! xdotool search --name "$title" >/dev/null 2>&1; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
stripped() { ! is_marked "$1"; }
wait_stripped() { wait_until stripped "$1"; }

# Starts the program (with the arguments given) and gives its window the focus.
start() {
  "$wine_run" "$exe" "$@" >/dev/null 2>&1 &
  program=$!
  take_window
}
# Waits for the window of a program just started, and gives it the focus.
take_window() {
  window=
  wait_until shown || { echo "FAILED: the window did not show"; exit 1; }
  # The window is mapped a moment before it takes the focus that it is given.
  sleep 0.5
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  wait_until focused || { echo "FAILED: the window did not take the focus"; exit 1; }
}
# Ends the program, and waits until its window is gone: a window left would take the next
# start's key strokes.
stop() {
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
  wait_until gone || { echo "FAILED: the window stays after its program was ended"; exit 1; }
}
# Moves the mouse onto a control, given by its designed place in twips in the client area.
point_at() {
  local left=$1 top=$2 width=$3 height=$4 x y w h frame
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  frame=$(((w - 520) / 2))
  xdotool mousemove $((x + frame + (left + width / 2) / 15)) $((y + h - frame - 400 + (top + height / 2) / 15))
}
