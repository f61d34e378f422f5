#!/usr/bin/env bash
# Tests of bomcut-cli through the real binary:
#   cli_test.sh native BIN
#   cli_test.sh wine BIN.exe HOLD_FILE.exe WINE_RUN
set -u
mode=$1 bin=$2 holder=${3:-} wine_run=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0 failed=0

cli() {
  if [ "$mode" = wine ]; then "$wine_run" "$bin" "$@"; else "$bin" "$@"; fi
}
# Runs the command line, keeping its standard output (separators made '/'), standard error and
# exit status in $out, $err and $status.
call() {
  cli "$@" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(tr '\\' '/' <"$work/.out" | tr -d '\r')
  err=$(tr -d '\r' <"$work/.err")
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  out: $out"; echo "  err: $err"; echo "  status: $status"; fi
}
bytes() { od -An -c "$1" | tr -s ' \n' ' '; }
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "${2:-x}" >"$1"; }
plain() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-plain}" >"$1"; }
is_stripped() { [ "$(bytes "$1")" = "$(printf '%s' "${2:-x}" | od -An -c | tr -s ' \n' ' ')" ]; }
is_marked() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; }
sorted() { printf '%s\n' "$1" | sort; }
fresh_tree() {
  rm -rf t
  marked t/a.txt; marked t/sub/b.txt; marked t/sub/deep/c.txt; marked 't/Папка/д.txt'
  plain t/plain.txt; marked t/notes.md; marked t/skip/s.txt; : >t/empty.txt
}

call --help
check "help" eval '[ $status = 0 ] && [[ "$out" == Usage:* ]]'
call --version
check "version" eval '[ $status = 0 ] && [[ "$out" == "bomcut-cli "* ]]'
for bad in "--bogus t" "--jobs 0 t" "--mask" "" "--check=yes t"; do
  # shellcheck disable=SC2086
  call $bad
  check "bad usage: '$bad'" eval '[ $status = 64 ] && [[ "$err" == *"--help"* ]]'
done

fresh_tree
call --check t
check "check lists marked .txt files and exits 1" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "t/a.txt
t/skip/s.txt
t/sub/b.txt
t/sub/deep/c.txt
t/Папка/д.txt")" ]'
check "check changes nothing" is_marked t/a.txt
check "check summary" eval '[[ "$err" == "5 files carry the mark, 0 failed" ]]'

call -x skip -x 'd*' t
check "run strips all but excluded, exit 0" eval '[ $status = 0 ] && [ "$(sorted "$out")" = "$(sorted "t/a.txt
t/sub/b.txt
t/Папка/д.txt")" ]'
check "stripped a.txt" is_stripped t/a.txt
check "stripped Cyrillic" is_stripped 't/Папка/д.txt'
check "excluded folder untouched" is_marked t/skip/s.txt
check "excluded by name untouched" is_marked t/sub/deep/c.txt
check "other mask untouched" is_marked t/notes.md
check "plain untouched" eval '[ "$(cat t/plain.txt)" = plain ]'
check "summary" eval '[ "$err" = "3 files changed, 0 failed" ]'

call --check t/a.txt
check "clean file: check exits 0" eval '[ $status = 0 ] && [ -z "$out" ]'

fresh_tree
call --no-subfolders -m '*.md' -m '*.txt' t
check "no subfolders, two masks" eval '[ $status = 0 ] && [ "$(sorted "$out")" = "$(sorted "t/a.txt
t/notes.md")" ]'
check "subfolder untouched" is_marked t/sub/b.txt

fresh_tree
call -0 -c -n t
nul_output() { [ "$(tr '\\' '/' <"$work/.out" | od -An -c | tr -d ' \n')" = 't/a.txt\0' ]; }
check "NUL-separated output" nul_output

fresh_tree
touch -d '2001-02-03 04:05:06' t/a.txt t/sub/b.txt
call --keep-date -n t
check "keep date" eval '[ "$(date -r t/a.txt +%s)" = "$(date -d "2001-02-03 04:05:06" +%s)" ] && is_stripped t/a.txt'
call t/sub/b.txt
check "without keep date the time moves" eval '[ "$(date -r t/sub/b.txt +%Y)" != 2001 ] && is_stripped t/sub/b.txt'
check "a given file is shown as given" eval '[ "$out" = t/sub/b.txt ]'

fresh_tree
printf 't/a.txt\nt/sub\n' >list
call --files-from list
check "files-from a file" eval '[ "$(sorted "$out")" = "$(sorted "t/a.txt
t/sub/b.txt
t/sub/deep/c.txt")" ]'
fresh_tree
printf 't/notes.md\n' | cli -c -f - >"$work/.out" 2>/dev/null
check "files-from stdin, no mask for files" eval '[ "$(tr -d "\r" <"$work/.out")" = t/notes.md ]'

fresh_tree
call t/a.txt missing.txt t/sub/b.txt
check "a missing path fails, the rest is done" eval '[ $status = 2 ] && [[ "$err" == *"missing.txt"* ]] && is_stripped t/a.txt && is_stripped t/sub/b.txt'

fresh_tree
marked t/z.txt
if [ "$mode" = wine ]; then
  "$wine_run" "$holder" 't\a.txt' held.marker release.marker >/dev/null 2>&1 &
  holder_pid=$!
  for _ in $(seq 100); do [ -e held.marker ] && break; sleep 0.1; done
else
  flock -x t/a.txt -c 'touch held.marker; while [ ! -e release.marker ]; do sleep 0.05; done' &
  holder_pid=$!
  for _ in $(seq 100); do [ -e held.marker ] && break; sleep 0.1; done
fi
call -n -m '*.txt' t
check "a locked file fails with a reason, others done" eval '[ $status = 2 ] && [[ "$err" == *"a.txt: "?* ]] && [[ "$err" == *"1 files changed, 1 failed"* ]] && is_stripped t/z.txt'
check "the locked file is untouched" is_marked t/a.txt
touch release.marker
wait "$holder_pid" 2>/dev/null

if [ "$mode" = native ]; then
  fresh_tree
  ln t/a.txt t/link.md
  inode=$(stat -c %i t/a.txt)
  call t/a.txt
  check "a hard link keeps its identity" eval '[ "$(stat -c %i t/a.txt)" = "$inode" ] && [ "$(stat -c %h t/a.txt)" = 2 ] && is_stripped t/link.md'
fi

echo "cli ($mode): $passed passed, $failed failed"
[ "$failed" = 0 ]
