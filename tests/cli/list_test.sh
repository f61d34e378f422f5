#!/usr/bin/env bash
# bomcut-cli's --files-from lists, read from real files and pipes:
#   list_test.sh native BIN
#   list_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# No NUL byte and no mark anywhere in what was written.
clean_messages() { ! LC_ALL=C grep -qaP '\x00|\xef\xbb\xbf' "$work/.out" "$work/.err"; }
fresh_tree() {
  rm -rf t; marked t/a.txt; marked t/b.txt; marked 't/Папка/д.txt'; marked t/sub/c.txt
}
utf16le() { printf '\xff\xfe'; printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
utf16be() { printf '\xfe\xff'; printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE; }

# A list that cannot be read is a failure with the reason, and the other paths are done.
fresh_tree
mkdir -p lists.d
call -f lists.d t/a.txt
check "a list that is a folder fails, exit 2" eval '[ $status = 2 ] && [[ "$err" == *"lists.d: cannot be read: it is a folder"* ]] && is_stripped t/a.txt'
if [ "$mode" = native ]; then
  call -c -f /proc/self/mem
  check "a list whose read fails (EIO) fails with the reason" eval '[ $status = 2 ] && [[ "$err" == *"/proc/self/mem: cannot be read: Input/output error"* ]]'
  cli -c -f - <lists.d >"$work/.out" 2>"$work/.err"; status=$?; err=$(cat "$work/.err"); out=
  check "standard input that is a folder fails" eval '[ $status = 2 ] && [[ "$err" == *"-: cannot be read: it is a folder"* ]]'
fi

# A list of lines with a NUL in it is refused whole, from a file and from a pipe.
fresh_tree
printf 't/a.txt\nt/b.txt\0t/sub\n' >zeros.list
call -f zeros.list
check "a NUL in a list of lines: refused, exit 2" eval '[ $status = 2 ] && [[ "$err" == *"zeros.list: the list holds NUL bytes: use -0"* ]] && [[ "$err" == *"0 files changed, 1 failed"* ]]'
check "a NUL in a list of lines: nothing from it processed" eval 'is_marked t/a.txt && is_marked t/b.txt && is_marked t/sub/c.txt && clean_messages'
printf 't/a.txt\0t/b.txt\0' | cli -f - >"$work/.out" 2>"$work/.err"
status=$?; out=$(cat "$work/.out"); err=$(tr -d '\r' <"$work/.err")
check "a -print0 list piped without -0: refused, nothing processed" eval '[ $status = 2 ] && [[ "$err" == *"the list holds NUL bytes: use -0"* ]] && is_marked t/a.txt && clean_messages'

# The marks that editors and the Windows shell put in front of a list.
for row in "utf8|printf '\xef\xbb\xbft/a.txt\r\nt/Папка/д.txt\r\nmissing.txt\r\n'" \
           "utf16le|utf16le 't/a.txt
t/Папка/д.txt
missing.txt
'" \
           "utf16le-crlf|utf16le $'t/a.txt\r\nt/Папка/д.txt\r\nmissing.txt\r\n'" \
           "utf16be|utf16be 't/a.txt
t/Папка/д.txt
missing.txt'"; do
  fresh_tree
  eval "${row#*|}" >marked.list
  call -f marked.list
  check "list in ${row%%|*}: decoded" eval '[ $status = 2 ] && [ "$out" = "t/a.txt
t/Папка/д.txt" ] && is_stripped t/a.txt && is_stripped "t/Папка/д.txt" && is_marked t/b.txt'
  check "list in ${row%%|*}: the missing name shown as it is, no NUL and no mark" eval '[[ "$err" == *"bomcut-cli: missing.txt: no such file or folder"* ]] && clean_messages'
done
fresh_tree
{ utf16le 't/a.txt'; printf '\0\0'; utf16le 't/b.txt' | tail -c +3; } >zeros16.list
call -f zeros16.list
check "a NUL in a UTF-16 list of lines: refused" eval '[ $status = 2 ] && [[ "$err" == *"the list holds NUL bytes: use -0"* ]] && is_marked t/a.txt'

if [ "$mode" = native ]; then
  # The README's own pipeline: a link found in the tree is no more followed than the walk does.
  rm -rf t outside; mkdir -p t outside
  marked outside/target.csv; marked outside/dir/inner.csv; marked t/own.csv
  ln -s "$work/outside/target.csv" t/link.csv
  ln -s "$work/outside/dir" t/dirlink.csv
  find t -name '*.csv' -print0 | cli -0 -f - >"$work/.out" 2>"$work/.err"
  status=$?; out=$(tr '\0' '\n' <"$work/.out"); err=$(cat "$work/.err")
  check "find -print0 | -0 -f -: links in the list are passed over" eval '[ $status = 0 ] && [ "$out" = t/own.csv ] && is_marked outside/target.csv && is_marked outside/dir/inner.csv'
  printf 't/link.csv\n' | cli -L -c -f - >"$work/.out" 2>"$work/.err"
  status=$?; out=$(cat "$work/.out")
  check "-L follows a link in the list" eval '[ $status = 1 ] && [ "$out" = t/link.csv ]'
  # Names are bytes: a list name may hold wildcards and bytes that are not UTF-8.
  rm -rf t; marked 't/???.txt'; marked "t/$(printf 'l\351')"; marked t/abc.txt
  printf 't/???.txt\nt/l\351\n' >bytes.list
  call -f bytes.list
  check "names with '?' and Latin-1 bytes are the files of those names" eval '[ $status = 0 ] && is_stripped "t/???.txt" && is_stripped "t/$(printf "l\351")" && is_marked t/abc.txt'
fi

if [ "$mode" = native ]; then
  # A parent that leaves standard input non-blocking, and writes the list only once the run
  # waits for it: the run must wait too, not take "nothing yet" for a failure. The parent
  # watches the run's system call, so the names never come before the run has asked for them;
  # it watches until the run waits or has ended, however long the run takes to get there.
  fresh_tree
  python3 - "$bin" >"$work/.out" 2>"$work/.err" <<'PY'
import fcntl, os, platform, subprocess, sys, time
waits = {"x86_64": {"7", "271"}, "aarch64": {"73"}, "i686": {"168", "309"}}[platform.machine()]
reader, writer = os.pipe()
fcntl.fcntl(reader, fcntl.F_SETFL, fcntl.fcntl(reader, fcntl.F_GETFL) | os.O_NONBLOCK)
run = subprocess.Popen([sys.argv[1], "-c", "-f", "-", "t/sub"], stdin=reader)
os.close(reader)
waited = False
while run.poll() is None:
    try:
        with open(f"/proc/{run.pid}/syscall") as call:
            if call.read().split()[0] in waits:
                waited = True
                break
    except (OSError, IndexError):
        pass
    time.sleep(0.001)
print("waited" if waited else "did not wait", file=sys.stderr)
try:
    os.write(writer, b"t/a.txt\nt/b.txt\n")
except BrokenPipeError:
    pass
os.close(writer)
sys.exit(run.wait())
PY
  status=$? out=$(sort "$work/.out") err=$(cat "$work/.err")
  check "a non-blocking list is waited for" eval '[[ "$err" == waited* ]] && [[ "$err" != *"temporarily unavailable"* ]]'
  check "a non-blocking list: every name taken, exit 1" eval '[ $status = 1 ] && [ "$out" = "t/a.txt
t/b.txt
t/sub/c.txt" ]'
fi

if [ "$mode" = wine ]; then
  # What the Windows shell makes of Cyrillic names in a pipe: question marks, never wildcards.
  rm -rf t; marked t/abc.txt; marked t/xyz.txt; marked t/д.txt
  printf 't\\???.txt\r\nt\\*.txt\r\nt\\д.txt\r\n' >wild.list
  call -f wild.list
  check "list names with wildcards are no file names" eval '[ $status = 2 ] && [[ "$err" == *"???.txt: not a valid file name"* ]] && [[ "$err" == *"*.txt: not a valid file name"* ]]'
  check "list names are never expanded" eval '[ "$out" = "t/д.txt" ] && is_marked t/abc.txt && is_marked t/xyz.txt'
  # A list in the ANSI code page (cmd's "dir /b > list") names other files: refused.
  rm -rf t; marked 't/д.txt'; marked t/a.txt
  printf 't\\a.txt\r\nt\\\xe4.txt\r\n' >ansi.list
  call -f ansi.list
  check "a list that is not UTF-8 is refused" eval '[ $status = 2 ] && [[ "$err" == *"the list is not valid UTF-8"* ]] && is_marked t/a.txt'
fi

finish "cli lists ($mode)"
