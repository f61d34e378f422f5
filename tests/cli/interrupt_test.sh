#!/usr/bin/env bash
# A stop asked for while bomcut-cli shifts a large file: the file is finished, no new file is
# begun, the summary is printed and the exit status is 128 plus the signal.
#   interrupt_test.sh BIN RACE_HELPER
bin=$1 helper=$2
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  err: $(cat err)"; echo "  status: $status"; fi
}

mb=160
printf '\xef\xbb\xbf' >original
yes 'The quick brown fox jumps over the lazy dog 0123456789' | head -c $((mb * 1024 * 1024)) >>original
whole=$(sha256sum <original)
stripped=$(tail -c +4 original | sha256sum)

# Every signal that asks a process to end, as terminals, shells' limits and service managers
# send them.
for signal in TERM INT HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU PWR; do
  # A round in which the run ended, or began its last file, before the watcher saw it begin sent
  # nothing and tested nothing (a machine so loaded that the watcher never ran meanwhile): it
  # is run again.
  for attempt in $(seq 20); do
    rm -rf big; mkdir big
    for i in 1 2 3; do cp original "big/$i.txt"; done
    # A script's background job starts with SIGINT and SIGQUIT ignored, which the program keeps.
    env --default-signal "$bin" -j 1 big >out 2>err &
    pid=$!
    # Sent the moment a shift has begun (a file no longer begins with the mark), by a watcher
    # that needs no process for each look: the signal lands during the run.
    "$helper" stop-when-changed "$pid" "$(kill -l "$signal")" big/1.txt big/2.txt big/3.txt
    sent=$?
    wait "$pid"
    status=$?
    [ $sent = 1 ] || break
    echo "note: SIG$signal, attempt $attempt: the run ended before the watcher saw it begin"
  done
  expected=$((128 + $(kill -l "$signal")))
  states=
  for f in big/1.txt big/2.txt big/3.txt; do
    sum=$(sha256sum <"$f")
    if [ "$sum" = "$stripped" ]; then states+=s; elif [ "$sum" = "$whole" ]; then states+=o; else states+=X; fi
  done
  check "SIG$signal during a shift: exit $expected" eval '[ $sent = 0 ] && [ $status = $expected ]'
  check "SIG$signal: every file whole, stripped or not, and files after the stop untouched ($states)" \
    eval '[[ "$states" =~ ^s+o*$ ]] && [ ${#states} = 3 ] && [ "$states" != sss ]'
  check "SIG$signal: summary printed" eval 'grep -q "interrupted" err && grep -Eq "^[0-9]+ files? changed" err'
done

# Started as nohup starts it, with SIGHUP ignored: a hangup neither stops nor ends the run.
rm -rf big; mkdir big
for i in 1 2; do cp original "big/$i.txt"; done
bash -c 'trap "" HUP; exec "$0" -j 1 big' "$bin" >out 2>err &
pid=$!
"$helper" stop-when-changed "$pid" "$(kill -l HUP)" big/1.txt big/2.txt
sent=$?
wait "$pid"
status=$?
check "SIGHUP ignored at start stays ignored: the run goes on to its end" \
  eval '[ $status = 0 ] && [ "$(sha256sum <big/2.txt)" = "$stripped" ] && ! grep -q interrupted err'
[ $sent = 0 ] || echo "note: the run ended before the watcher saw it begin: the hangup came after it"

finish "cli interrupt"
