#!/usr/bin/env bash
# What bomcut-cli does with a file it cannot rewrite safely: it leaves it as it was and says why.
#   file_safety_test.sh BIN
bin=$1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
chmod 755 "$work"
mounted=
before_removal() { [ -n "$mounted" ] && umount "$mounted"; }
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# Root only, and only where nobody can reach this folder and the binary.
can_be_nobody() {
  [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null &&
    as_nobody sh -c 'cd "$1" && "$2" --version' _ "$work" "$bin" >/dev/null 2>&1
}

# A sparse file on a nearly full disk: its holes would need the space as the bytes move, so it
# is left whole before anything is written (before, the disk filled up part way and the file was
# left half moved, its mark gone).
if [ "$(id -u)" = 0 ] && mkdir small && mount -t tmpfs -o size=2m tmpfs small 2>/dev/null; then
  mounted=$work/small
  { printf '\xef\xbb\xbfhead'; } >small/sparse.txt
  truncate -s 64M small/sparse.txt
  printf 'tail' >>small/sparse.txt
  before=$(sha256sum <small/sparse.txt)
  "$bin" small/sparse.txt >out 2>err; status=$?
  out=$(cat out); err=$(cat err)
  check "a sparse file without the space to move it is a failure and untouched" eval '[ $status = 2 ] && [[ "$err" == *"small/sparse.txt: not enough free space to rewrite it in place"* ]] && [ "$(sha256sum <small/sparse.txt)" = "$before" ]'
  # With the space it needs, the same file is stripped.
  truncate -s 1M small/sparse.txt
  printf 'tail' >>small/sparse.txt
  "$bin" -q small/sparse.txt >out 2>err; status=$?
  check "a sparse file with the space it needs is stripped" eval '[ $status = 0 ] && [ "$(head -c 4 small/sparse.txt)" = head ]'
  umount small; mounted=
else
  echo "skipped: no tmpfs can be mounted here"
fi

if can_be_nobody; then
  # Another owner's file that the user may write: its date cannot be set, so with -k it is not
  # rewritten at all (before, it lost its mark and its date).
  marked theirs.txt; chmod 666 theirs.txt; touch -d '2001-02-03 04:05:06' theirs.txt
  as_nobody "$bin" -k theirs.txt >out 2>err; status=$?
  out=$(cat out); err=$(cat err)
  check "-k on a file whose date cannot be set leaves it untouched" eval '[ $status = 2 ] && [[ "$err" == *"theirs.txt: the modification time cannot be kept: "* ]] && [ "$(head -c 3 theirs.txt | od -An -tx1 | tr -d " \n")" = efbbbf ] && [ "$(stat -c %Y theirs.txt)" = "$(date -d "2001-02-03 04:05:06" +%s)" ]'

  # No thread can be made (a process limit, as in many containers): the run goes on without
  # workers instead of aborting.
  mkdir -p many; for i in 1 2 3 4 5 6; do marked "many/$i.txt"; done; chmod -R 777 many
  # The limit counts every process of the user: the run is made by a user id that has none
  # (nobody may have daemons, or other tests, running), so that the run is its only one. The
  # leak checker of a sanitized build needs a thread of its own.
  alone=61000
  while getent passwd $alone >/dev/null || pgrep -U $alone >/dev/null; do alone=$((alone + 1)); done
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 prlimit --nproc=1:1 setpriv --reuid=$alone --regid=$alone --clear-groups "$bin" -j4 many >out 2>err
  status=$?
  out=$(cat out); err=$(cat err)
  check "without threads the files are still done" eval '[ $status = 0 ] && [ "$(printf "%s\n" "$out" | wc -l)" = 6 ] && [[ "$err" == *"6 files changed (*.txt), 0 failed"* ]]'
else
  echo "skipped: cases as another user (they need root, setpriv, and the user nobody able to reach $work and $bin)"
fi

finish "file safety tests"
