#!/usr/bin/env bash
# bomcut-cli - as a filter from standard input to standard output, through the real binary:
# the bytes that come out, the exit status of a check, what is refused, and a reader that
# goes away early.
#   filter_test.sh native BIN
#   filter_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Runs the filter on the file "in": stdout to "out", stderr in $err, the status in $status.
filter() {
  cli "$@" <in >out 2>err.txt
  status=$?
  err=$(tr -d '\r' <err.txt)
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  err: $err"; echo "  status: $status"; echo "  out: $(hex out | head -c 80)"; fi
}

# options | input (printf format) | output (hex; "same" for the input unchanged) | status | stderr holds
cases=(
  "-||same|0|"
  "-|\\xef\\xbb\\xbf||0|"
  "-|\\xef\\xbb\\xbfa\\r\\nb\\x1a\\n|610d0a621a0a|0|"
  "-|\\xef\\xbb|same|0|"
  "-|a\\xef\\xbb\\xbf|same|0|"
  "-|\\xef\\xbb\\xbf\\xef\\xbb\\xbfx|efbbbf78|0|"
  "-a -||efbbbf|0|"
  "-a -|a,b\\r\\n|efbbbf612c620d0a|0|"
  "-a -|\\xd0\\xb4|efbbbfd0b4|0|"
  "-a -|\\xef\\xbb\\xbfa|same|0|"
  "-a -|\\xff\\xfea\\x00|same|0|not UTF-8 text (it begins with a UTF-16 LE mark)"
  "-a -|\\x00\\x00\\xfe\\xff\\x00\\x00\\x00a|same|0|not UTF-8 text (it begins with a UTF-32 BE mark)"
  "-a -|caf\\xe9|same|0|not UTF-8 text"
  "-a -|a\\xe2\\x82|same|0|not UTF-8 text"
  "-a -q -|caf\\xe9|same|0|"
  "-c -|\\xef\\xbb\\xbfa||1|"
  "-c -|a||0|"
  "-n -|\\xef\\xbb\\xbf||1|"
  "-c -a -|a||1|"
  "-c -a -|||1|"
  "-c -a -|\\xef\\xbb\\xbfa||0|"
  "-c -a -|caf\\xe9||0|not UTF-8 text"
)
for row in "${cases[@]}"; do
  IFS='|' read -r opts input want want_status want_err <<<"$row"
  # shellcheck disable=SC2059
  printf "$input" >in
  [ "$want" = same ] && want=$(hex in)
  # shellcheck disable=SC2086
  filter $opts
  check "$opts on '$input': output" test "$(hex out)" = "$want"
  check "$opts on '$input': status $want_status" test "$status" = "$want_status"
  if [ -n "$want_err" ]; then
    check "$opts on '$input': says '$want_err'" eval '[[ "$err" == *"$want_err"* ]]'
  else
    check "$opts on '$input': nothing on stderr" test -z "$err"
  fi
done

# Several MiB in blocks, with the mark at the start and marks and CR LF further on: only the
# first three bytes go; the rest comes out byte for byte.
head -c $((6 * 1024 * 1024 + 17)) /dev/urandom | od -An -tx1 | tr -d ' ' >body
printf '\xef\xbb\xbf' | cat - body >in
filter -
check "a large input loses its mark only" test "$(sha256sum <out)" = "$(sha256sum <body)"
check "a large input: status 0" test "$status" = 0
cp body in
filter -a -
check "a large text gets the mark in front" \
  test "$(sha256sum <out)" = "$(printf '\xef\xbb\xbf' | cat - body | sha256sum)"
head -c $((5 * 1024 * 1024)) /dev/urandom >in
filter -a -
check "large bytes that are not text pass through" test "$(sha256sum <out)" = "$(sha256sum <in)"
check "large bytes that are not text are named" eval '[[ "$err" == *"not UTF-8 text"* ]]'

# More than --add keeps in memory: the rest waits in a temporary file, and comes out after
# the mark in order; what turns out not to be text only then comes out unchanged, bytes of a
# sequence cut short at the end, or one that is never valid in the middle.
yes 'a line of text, ünïcödé, and more of it 0123456789' | head -c $((24 * 1024 * 1024)) >text
for tail in '' '\xe2\x82' '\xff and more'; do
  # shellcheck disable=SC2059
  { cat text; printf "$tail"; } >in
  filter -a -
  if [ -z "$tail" ]; then
    check "-a on 24 MiB of text: the mark, then every byte" \
      eval '[ $status = 0 ] && [ -z "$err" ] && cmp -s <(printf "\xef\xbb\xbf"; cat in) out'
  else
    check "-a on 24 MiB of text then '$tail': unchanged" cmp -s in out
    check "-a on 24 MiB of text then '$tail': not text, exit 0" \
      eval '[ $status = 0 ] && [ "$err" = "bomcut-cli: standard input: not UTF-8 text" ]'
  fi
done

# Refused, with one line each and nothing read or written.
: >other.txt
printf '\xef\xbb\xbfa' >in
for opts in "-f list.txt -" "--files-from=- -" "--editorconfig -"; do
  # shellcheck disable=SC2086
  filter $opts
  check "'$opts' is bad usage" test "$status" = 64
  check "'$opts' says so in one line" test "$(printf '%s\n' "$err" | wc -l)" = 1
  check "'$opts' writes nothing" test ! -s out
done

# After "--", or beside other paths, "-" is the file of that name: it is stripped (or checked)
# as a file, and standard input is left unread.
# options | status | the file "-" afterwards (hex)
for row in "-- -|0|61" "- other.txt|0|61" "other.txt -|0|61" "- -|0|61" "-c -- -|1|efbbbf61" \
           "-a -- -|0|efbbbf61" "-m -- -- -|0|61"; do
  IFS='|' read -r opts want_status want <<<"$row"
  printf '\xef\xbb\xbfa' >./-
  printf '\xef\xbb\xbfin' >in
  # shellcheck disable=SC2086
  filter $opts
  check "'$opts': the file - is a file (status $want_status)" test "$status" = "$want_status"
  check "'$opts': the file - afterwards" test "$(hex ./-)" = "$want"
  check "'$opts': standard input is not filtered, only the file listed" \
    eval '[ ! -s out ] || [ "$(tr -d "\r" <out | sort -u)" = - ]'
done
rm -f ./-

# A standard stream closed at start: the filter says so and fails, reading and writing nothing.
# Native only, as is the input that is the output: Wine hands a program handles of its own for
# a closed stream and for one redirected from a file, which cannot be told apart from others.
if [ "$mode" = native ]; then
  printf '\xef\xbb\xbfabc' >in
  # redirections | options | the message
  for row in "<&- >out|-a -|standard input is closed" "<&- >out|-|standard input is closed" \
             "<&- >out|-c -|standard input is closed" "<in >&-|-|standard output is closed" \
             "<in >&-|-a -|standard output is closed"; do
    IFS='|' read -r redirect opts want_err <<<"$row"
    rm -f out
    eval '"$bin" $opts '"$redirect"' 2>err.txt'
    status=$? err=$(cat err.txt)
    check "$opts $redirect: exit 2" test "$status" = 2
    check "$opts $redirect: says '$want_err'" test "$err" = "bomcut-cli: $want_err"
    check "$opts $redirect: writes nothing" test ! -s out
  done

  # The output is never the input: a file read back as it grows would never end. The limit on
  # the file's size bounds the run that would not stop.
  for row in "- <f >>f" "-a - <f >>f" "- <f 1<>f"; do
    printf '\xef\xbb\xbfabc' >f
    eval '(ulimit -f 1024; exec "$bin" '"$row"') 2>err.txt'
    status=$? err=$(cat err.txt)
    check "$row: exit 2" test "$status" = 2
    check "$row: says the input file is the output file" \
      test "$err" = "bomcut-cli: standard input: input file is output file"
    check "$row: the file is as it was" test "$(hex f)" = efbbbf616263
  done
fi

if [ "$mode" = native ]; then
  # A reader that goes after ten bytes ends the filter at once: a write error, not a hang. The
  # time limit is a hang guard only, far beyond the run's time on a slow machine.
  head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' 'a' >in
  rm -f st
  timeout 300 bash -c '"$1" - <in 2>err.txt | head -c 10 >out; echo "${PIPESTATUS[0]}" >st' _ "$bin"
  status=$(cat st 2>/dev/null) err=$(cat err.txt)
  check "| head -c 10 ends the filter" test "$status" = 2
  check "| head -c 10 takes its ten bytes" test "$(cat out)" = aaaaaaaaaa
  check "| head -c 10 is a write error" eval '[[ "$err" == "bomcut-cli: write error: Broken pipe" ]]'
  # A full device: the write error is reported with its reason.
  if [ -w /dev/full ]; then
    printf 'abc' >in
    cli - <in >/dev/full 2>err.txt
    status=$? err=$(cat err.txt)
    check "a full device is a write error" eval '[ $status = 2 ] && [[ "$err" == "bomcut-cli: write error: "* ]]'
  fi
  # --add holds what it reads until the end of the input, in a bounded amount of memory
  # whatever the input's size: the peak resident size is read as the system counts it.
  peak_rss_of() {
    python3 -c 'import resource, subprocess, sys
status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as out:
    print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=out)
sys.exit(status)' "$@"
  }
  yes 'a line of text, ünïcödé, and more of it 0123456789' | head -c $((300 * 1024 * 1024)) >in
  peak_rss_of rss "$bin" -a - <in 2>err.txt | sha256sum >out.sum
  status=${PIPESTATUS[0]} err=$(cat err.txt) rss=$(cat rss)
  check "-a on 300 MiB: exit 0" test "$status" = 0
  check "-a on 300 MiB: the mark, then every byte" \
    test "$(cat out.sum)" = "$(printf '\xef\xbb\xbf' | cat - in | sha256sum)"
  check "-a on 300 MiB: at most 64 MiB resident ($((rss / 1024)) MiB)" test "$rss" -le $((64 * 1024))
  # Where what is held cannot be kept, nothing is written and the run fails with the reason.
  cp text in.part
  TMPDIR=$work/missing "$bin" -a - <in.part >out 2>err.txt
  status=$? err=$(cat err.txt)
  check "a folder for temporary files that is missing: exit 2, the reason, nothing written" \
    eval '[ $status = 2 ] && [ ! -s out ] && [[ "$err" == *"cannot make a temporary file in $work/missing: No such file or directory" ]]'
  # A small file system of its own, mounted where only this case sees it: root can, in a mount
  # namespace of its own, where the system allows one (a plain chroot does not).
  mkdir -p small
  if [ "$(id -u)" = 0 ] && unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs small' 2>/dev/null; then
    rm -f out err.txt st
    unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs small && TMPDIR=$PWD/small "$1" -a - <in.part >out 2>err.txt; echo $? >st' _ "$bin"
    status=$(cat st) err=$(cat err.txt)
    check "a full file system for temporary files: exit 2, the reason, nothing written" \
      eval '[ $status = 2 ] && [ ! -s out ] && [[ "$err" == *"No space left on device" ]]'
  else
    echo "SKIPPED: a full file system for temporary files (mounting one needs root and a mount namespace of its own: unshare -m)"
  fi
  rm -f in in.part out text
  # Input that arrives in pieces, split inside the mark: the rest is written only once the
  # filter has read the first byte (none is left in the pipe), or has gone.
  rm -f out err.txt
  python3 -c 'import fcntl, os, select, struct, termios, time
os.write(1, b"\xef")
watch = select.poll()
watch.register(1, select.POLLOUT)
while struct.unpack("i", fcntl.ioctl(1, termios.FIONREAD, b"\0\0\0\0"))[0] > 0:
    if any(events & select.POLLERR for _, events in watch.poll(0)):
        break
    time.sleep(0.001)
os.write(1, b"\xbb\xbfab")' | cli - >out 2>err.txt
  status=$? err=$(cat err.txt)
  check "a mark split across reads is still the mark" test "$(hex out)" = 6162
fi

finish filter
