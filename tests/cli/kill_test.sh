#!/bin/bash
# SIGKILL during strips and adds of files from 1 to 64 blocks, at points chosen by the bytes
# bomcut-cli has written; after each kill a repair must leave the file the original or the
# result. Small files take most of the points: each point costs a run, and a large file's run
# costs more. The rewrites move blocks of 16 KiB (a MiB below is one block, as it is in a
# rewrite of its own): every step a rewrite of 1-64 MiB takes is met on kilobytes.
#   kill_test.sh BOMCUT_CLI KILL_POINTS
set -u
cli=$1
points=$2
export BOMCUT_TEST_BLOCK_SIZE=16384
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
pids=()
run() {  # SIZE_MIB POINTS OPERATION SEED
  mkdir -p "$work/$1-$3"
  # Each file's records in a state folder of its own: a run finishes every record it finds, and
  # one that finished another's file while that file was being checked would spoil the check.
  # A kill can come while a sanitized run checks for leaks at its exit, and the checker's own
  # thread then reports the process it lost: there is nothing to check in a killed run.
  XDG_STATE_HOME=$work/$1-$3/state ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$points" "$cli" "$work/$1-$3" "$1" "$2" "$3" "$4" &
  pids+=($!)
}
# 1,000 points in all, a few under --durable, and adds of files that are not text.
run 1 250 strip 1; run 1 250 add 2
run 4 150 strip 3; run 4 150 add 4
run 16 60 strip 5; run 16 60 add 6
run 64 40 strip 7; run 64 40 add 8
# Under --durable each block's record holds a copy of it.
run 1 40 durable-strip 9; run 4 20 durable-strip 10; run 4 20 durable-add 11
# A file that turns out not to be text when most of it has moved forward is moved back.
run 4 60 add-not-text 12; run 16 20 add-not-text 13
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
