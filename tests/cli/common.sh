# What the command line's shell tests share; sourced by each once it has read its arguments.
# A test of bomcut-cli through `cli` sets mode (native or wine), bin and, under Wine, wine_run.
#
# It gives the test a fresh folder $work, entered, and undoes on every exit whatever the test
# left running: a holder of a file waiting for release.marker is let go (and waited for, when
# the test keeps its pid in holder_pid), the test's background jobs are ended (a stopped one
# let go on first), what a case made unreadable is made readable again, and the folder is
# removed. A test with more to undo once its jobs have ended (a mount, a descriptor) defines a
# function `before_removal`.
set -u
work=$(mktemp -d)
cleanup() {
  local job
  touch "$work/release.marker"
  # The holder's own loop outlives a holder that is killed: it is let go, and ends by itself.
  [ -n "${holder_pid:-}" ] && wait "$holder_pid" 2>/dev/null
  for job in $(jobs -p); do kill -CONT "$job"; kill -TERM "$job"; done 2>/dev/null
  wait
  declare -F before_removal >/dev/null && before_removal
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$work" || exit 1
passed=0 failed=0

cli() {
  if [ "${mode:-native}" = wine ]; then "$wine_run" "$bin" "$@"; else "$bin" "$@"; fi
}
# A file the program wrote, as a test compares it: separators made '/', carriage returns gone.
as_here() { tr '\\' '/' <"$1" | tr -d '\r'; }
# Runs the command line, keeping its standard output, standard error (each as_here) and exit
# status in $out, $err and $status; standard input is the caller's.
call() {
  cli "$@" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(as_here "$work/.out")
  err=$(as_here "$work/.err")
}
# check NAME COMMAND...: counts the case as passed when the command succeeds; otherwise says
# which case failed, with what the last call kept.
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  out: ${out:-}"; echo "  err: ${err:-}"; echo "  status: ${status:-}"; fi
}
# The counts under the test's name; the test's status is whether none failed.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" = 0 ]
}

hex() { od -An -tx1 "$1" | tr -d ' \n'; }
bytes() { od -An -c "$1" | tr -s ' \n' ' '; }
sorted() { printf '%s\n' "$1" | sort; }
# A file that begins with the mark and goes on with TEXT (x), or that holds TEXT (plain) alone.
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "${2:-x}" >"$1"; }
plain() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-plain}" >"$1"; }
is_marked() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; }
# The file holds exactly TEXT (x), byte for byte, a last line's end included.
is_stripped() { [ "$(bytes "$1")" = "$(printf '%s' "${2:-x}" | od -An -c | tr -s ' \n' ' ')" ]; }
