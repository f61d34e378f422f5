#!/usr/bin/env bash
# bomcut-cli and its standard streams: a reader that goes away, a stream that cannot be
# written, streams closed at start, and names shown on a terminal.
#   streams_test.sh native BIN
#   streams_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  err: $(cat err 2>/dev/null)"; echo "  status: ${status:-}"; fi
}
has_line() { tr -d '\r' <err | grep -qxF "$1"; }

# Wine names the errors in its own words.
pipe_error="Broken pipe" full_error="No space left on device"
[ "$mode" = wine ] && pipe_error="Pipe not connected" full_error="Disk full"

mb=48
printf '\xef\xbb\xbf' >original
yes 'The quick brown fox jumps over the lazy dog 0123456789' | head -c $((mb * 1024 * 1024)) >>original
whole=$(sha256sum <original)
stripped=$(tail -c +4 original | sha256sum)
big_tree() {
  rm -rf big; mkdir big
  for i in 1 2 3 4 5 6 7 8; do cp original "big/$i.txt"; done
}
# One letter a file: s stripped, o original, X anything else.
states() {
  local f sum result=
  for f in big/*.txt; do
    sum=$(sha256sum <"$f")
    if [ "$sum" = "$stripped" ]; then result+=s; elif [ "$sum" = "$whole" ]; then result+=o; else result+=X; fi
  done
  echo "$result"
}

# A reader that stops reading after the first name, while other files are being shifted.
big_tree
# Two workers, four files each: names are written while the other worker shifts a file.
cli -j 2 big 2>err | head -1 >out
status=${PIPESTATUS[0]}
s=$(states)
# When head is gone depends on the scheduler: which files are begun before the stop does too.
check "| head -1: every file whole ($s)" eval '[[ "$s" =~ ^[so]{8}$ ]] && [[ "$s" == *s* ]]'
# On a loaded machine every name may reach the pipe before head is gone: then no write fails.
check "| head -1: exit 2 with the write error" eval '{ [ $status = 2 ] && has_line "bomcut-cli: write error: $pipe_error"; } || { [ $status = 0 ] && [ "$s" = ssssssss ]; }'
check "| head -1: the first name arrived" eval '[ "$(wc -l <out)" = 1 ] && tr -d "\r" <out | tr "\\\\" / | grep -q "^big/[1-8].txt$"'

# A reader that has gone before the first name: the first write fails, whatever the timing, and
# the run stops there. The files the workers had begun are finished; on a loaded machine they
# may have finished all of them before the first name is written, so rounds are run until one
# stops before the last file: at least five, and past five for as long as the hang guard of
# three minutes allows, which a run that never stops early fails.
stopped_early=0 round=0 rounds_until=$((SECONDS + 180))
while [ $round -lt 5 ] || [ $SECONDS -lt $rounds_until ]; do
  round=$((round + 1))
  big_tree
  exec {gone}> >(exit 0)
  wait $!
  cli -j 2 big >&$gone 2>err
  status=$?
  exec {gone}>&-
  s=$(states)
  check "a reader already gone: every file whole ($s)" eval '[[ "$s" =~ ^[so]{8}$ ]] && [[ "$s" == *s* ]]'
  check "a reader already gone: exit 2 with the write error" eval '[ $status = 2 ] && has_line "bomcut-cli: write error: $pipe_error"'
  if [[ "$s" == *o* ]]; then stopped_early=$((stopped_early + 1)); break; fi
done
check "a reader already gone: later files untouched in one of $round rounds" [ $stopped_early -gt 0 ]

# A full device, in a check, a run and for the help: never a status that says all went well.
rm -rf t; marked t/a.txt; marked t/b.txt
for row in "-c t|2" "t|2" "--help|2" "--version|2"; do
  args=${row%%|*}
  # shellcheck disable=SC2086
  cli $args >/dev/full 2>err
  status=$?
  check "'$args' >/dev/full: exit ${row#*|} with the write error" eval '[ $status = ${row#*|} ] && has_line "bomcut-cli: write error: $full_error"'
done
marked t/c.txt
cli -c t/c.txt missing.txt 2>/dev/full >out
status=$?
check "2>/dev/full: exit 2, and standard output still written" eval '[ $status = 2 ] && [ "$(tr -d "\r" <out | tr "\\\\" /)" = t/c.txt ]'

[ "$mode" = wine ] && { finish "cli streams ($mode)"; exit; }

# Standard streams closed at start are opened on /dev/null before any file is: the list, a FIFO
# here that holds the run before it reads a name, gets a number of its own.
rm -rf t; for i in $(seq 20); do marked "t/$i.txt" "text $i"; done
mkfifo list
exec {feed}<>list
"$bin" -j 8 -f list <&- >&- 2>&- {feed}>&- &
pid=$!
# Until the run has the list open, or has ended. Until the program is started, the shell's
# child that starts it holds the shell's own descriptor of the list, and no stream yet: the
# run is looked at only once it is the program.
program=$(readlink -f "$bin")
while ! { [ "$(readlink "/proc/$pid/exe")" = "$program" ] &&
          ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/list"; } && kill -0 $pid 2>/dev/null; do
  sleep 0.01
done
fds=$(for fd in 0 1 2; do readlink "/proc/$pid/fd/$fd"; done | tr '\n' ' ')
list_fd=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep "$work/list" | awk '{print $9}')
check "closed streams are /dev/null before the list is opened ($fds; list on $list_fd)" eval '[ "$fds" = "/dev/null /dev/null /dev/null " ] && [ "${list_fd:-0}" -gt 2 ]'
for i in $(seq 20); do printf 't/%s.txt\n' "$i" >&$feed; done
exec {feed}>&-
# A run that waits for ever, holding a number the list took, fails by the suite's time limit.
wait $pid
status=$?
intact=0
for i in $(seq 20); do [ "$(cat "t/$i.txt")" = "text $i" ] && intact=$((intact + 1)); done
check "with every stream closed: exit 0, all 20 files stripped and nothing else in them ($intact)" eval '[ $status = 0 ] && [ $intact = 20 ]'
rm -f list

# Many workers with standard output closed: no name lands in a file.
damaged=0
for round in 1 2 3; do
  rm -rf t; for i in $(seq 300); do marked "t/$i.txt" "text $i"; done
  "$bin" -j 8 t >&- 2>/dev/null
  for i in $(seq 300); do [ "$(cat "t/$i.txt")" = "text $i" ] || damaged=$((damaged + 1)); done
done
check "-j8 >&-, three rounds: no file damaged ($damaged)" eval '[ $damaged = 0 ]'

if command -v script >/dev/null; then
  # Names that would drive a terminal: a title and a colour, and bytes that are not UTF-8.
  rm -rf t
  marked "t/$(printf 'title\033]0;owned\007')x.txt"
  marked "t/$(printf 'red\033[31m')x.txt"
  marked "t/$(printf 'latin\351')x.txt"
  printf 't/%s\n' "$(printf 'gone\033[2J')x.txt" >list
  script -qec "'$bin' -c -j1 t -f list" /dev/null >tty 2>&1
  check "on a terminal no name carries a control character" eval '! grep -q "$(printf "\033\\]0;\\|\033\\[31m\\|\033\\[2J")" tty && ! grep -q "$(printf "\351")" tty'
  check "on a terminal names are shown quoted" eval 'grep -qF "\$'"'"'t/title\\033]0;owned\\ax.txt'"'"'" tty && grep -qF "\$'"'"'t/red\\033[31mx.txt'"'"'" tty && grep -qF "\$'"'"'t/latin\\351x.txt'"'"'" tty'
  check "on a terminal a failure's name is shown quoted" eval 'grep -qF "bomcut-cli: \$'"'"'t/gone\\033[2Jx.txt'"'"': no such file or folder" tty'
  "$bin" -c t -f list >out 2>err
  check "into a file the names stay byte for byte" eval 'grep -qF "$(printf "t/title\033]0;owned\007x.txt")" out && grep -qF "$(printf "t/latin\351x.txt")" out && grep -qF "$(printf "t/gone\033[2Jx.txt")" err'
  script -qec "'$bin' -0 -c t" /dev/null >tty 2>&1
  check "with -0 the names stay byte for byte, also on a terminal" eval 'grep -qaF "$(printf "t/red\033[31mx.txt")" tty'
fi

finish "cli streams ($mode)"
