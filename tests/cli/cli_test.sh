#!/usr/bin/env bash
# Tests of bomcut-cli through the real binary:
#   cli_test.sh native BIN
#   cli_test.sh wine BIN.exe HOLD_FILE.exe WINE_RUN
mode=$1 bin=$2 holder=${3:-} wine_run=${4:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fresh_tree() {
  rm -rf t
  marked t/a.txt; marked t/sub/b.txt; marked t/sub/deep/c.txt; marked 't/Папка/д.txt'
  plain t/plain.txt; marked t/notes.md; marked t/skip/s.txt; : >t/empty.txt
}

call --help
check "help" eval '[ $status = 0 ] && [[ "$out" == Usage:* ]]'
help_fits() { ! printf '%s\n' "$out" | grep -q '.\{80\}'; }
check "help fits 79 columns" help_fits
for option in --mask --no-subfolders --exclude --check --keep-date --follow-links --one-file-system \
              --files-from --null --quiet --jobs --help --version --add --editorconfig --dry-run \
              --verbose; do
  check "help names $option" eval '[[ "$out" == *"$option"* ]]'
done
call -h
check "-h is --help" eval '[ $status = 0 ] && [[ "$out" == Usage:* ]]'
call --version
check "version and license" eval '[ $status = 0 ] && [[ "$out" == "bomcut-cli "[0-9]*.[0-9]*.[0-9]* ]] && [[ "$out" == *"MIT License"* ]]'
for bad in "--bogus t" "-z t" "-cz t" "--jobs 0 t" "-j0 t" "-jx t" "--jobs 10000 t" "--mask" \
           "-m" "-f" "" "--check=yes t" "--mask= t" "--files-from= t"; do
  # shellcheck disable=SC2086
  call $bad
  check "bad usage: '$bad'" eval '[ $status = 64 ] && [[ "$err" == "bomcut-cli: "*"--help"* ]] && [ "$(printf "%s\n" "$err" | wc -l)" = 1 ] && [ -z "$out" ]'
done
call --bogus -z t
check "an unknown option is named" eval '[[ "$err" == "bomcut-cli: unknown option --bogus "* ]]'

# Options as users type them: bundled, attached, after the paths, ended by --.
fresh_tree
printf plain >./-dash.txt
# -n is a dry run, as in make and rsync; -d keeps to the folders named.
for row in "-cd t|t/a.txt" "-dc t|t/a.txt" "-c -d -m*.md t|t/notes.md" "-cdm *.md t|t/notes.md" \
           "--check --no-subfolders --mask=*.md t|t/notes.md" "t -cd|t/a.txt" \
           "-c -d -j1 -x a.txt t|" "-c -- -dash.txt|" "-c0d t|t/a.txt" "-nd t|t/a.txt" \
           "--dry-run -d t|t/a.txt" "-dn -m*.md t|t/notes.md"; do
  args=${row%%|*} want=${row#*|}
  # shellcheck disable=SC2086
  call $args
  check "options '$args'" eval '[ "$(printf "%s" "$out" | tr "\0" "\n")" = "$want" ] && [ $status = $([ -n "$want" ] && echo 1 || echo 0) ]'
done
check "no option changed a file" eval 'is_marked t/a.txt && is_marked t/notes.md'

fresh_tree
call --check t
check "check lists marked .txt files and exits 1" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "t/a.txt
t/skip/s.txt
t/sub/b.txt
t/sub/deep/c.txt
t/Папка/д.txt")" ]'
check "check changes nothing" is_marked t/a.txt
check "check summary names the mask" eval '[[ "$err" == "5 files carry the mark (*.txt), 0 failed" ]]'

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
check "summary" eval '[ "$err" = "3 files changed (*.txt), 0 failed" ]'

call --check t/a.txt
check "clean file: check exits 0" eval '[ $status = 0 ] && [ -z "$out" ]'

fresh_tree
call --no-subfolders -m '*.md' -m '*.txt' t
check "no subfolders, two masks" eval '[ $status = 0 ] && [ "$(sorted "$out")" = "$(sorted "t/a.txt
t/notes.md")" ]'
check "subfolder untouched" is_marked t/sub/b.txt

# A mask is a list of name patterns, separated by ';' with blanks around each ignored; every
# file is listed once, whichever of the patterns it matches.
fresh_tree
for row in "*.txt;*.md|t/a.txt t/notes.md t/skip/s.txt t/sub/b.txt t/sub/deep/c.txt t/Папка/д.txt" \
           " *.md ; a.txt |t/a.txt t/notes.md" "a.txt;;notes.md;|t/a.txt t/notes.md" \
           "*.txt;a.*;?.txt|t/a.txt t/skip/s.txt t/sub/b.txt t/sub/deep/c.txt t/Папка/д.txt"; do
  mask=${row%%|*} want=${row#*|}
  call -c -m "$mask" t
  check "mask list '$mask'" eval '[ $status = 1 ] && [ "$(sorted "$out" | tr "\n" " ")" = "$want " ]'
done
check "a mask list changes nothing" eval 'is_marked t/a.txt && is_marked t/notes.md'

# One matching rule: a pattern alone and the same pattern in a list find the same files, letter
# case as the system has it (every letter ignored on Windows, none on POSIX).
# On POSIX '?' stands for one byte, as fnmatch has it outside a UTF-8 locale.
set_of() { printf '%s\n' "$1" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }
if [ "$mode" = wine ]; then wide="t/Папка/д.txt" md=t/notes.md; else wide= md=; fi
for row in "Д.TXT|$wide" "д.txt|t/Папка/д.txt" "*.MD|$md" \
           "?.t?t|t/a.txt t/skip/s.txt t/sub/b.txt t/sub/deep/c.txt $wide"; do
  mask=${row%%|*} want=${row#*|}
  call -c -m "$mask" t
  alone=$(set_of "$out")
  call -c -m "$mask;zz-none" t
  listed=$(set_of "$out")
  check "'$mask' alone and in a list" eval '[ "$alone" = "$listed" ] && [ "$alone" = "$(set_of "$want")" ]'
done
if [ "$mode" = wine ]; then
  # The file API matches "*.txt" through the short name LONG~1.TXT that it makes for this one.
  marked t/long.txtx
  call -c -m '*.txt' -d t
  check "a short name does not make a file match" eval '[ "$out" = t/a.txt ]'
  rm t/long.txtx
fi

# A pattern or an exclusion that names a path, or nothing at all, is bad usage: one line, exit
# 64, nothing probed or touched.
bad_masks=(-m sub/b.txt -m '../*.txt' -m '*.md;sub/*.txt' -x sub/deep -x '' -m '' -m ';' -m ' ')
[ "$mode" = wine ] && bad_masks+=(-m 'sub\b.txt' -x 'sub\deep' -m '*.md; ..\*.txt')
for ((i = 0; i < ${#bad_masks[@]}; i += 2)); do
  option=${bad_masks[i]} value=${bad_masks[i + 1]}
  call "$option" "$value" t
  check "bad usage: $option '$value'" eval '[ $status = 64 ] && [[ "$err" == "bomcut-cli: $option "*"(see bomcut-cli --help)" ]] && [ "$(printf "%s\n" "$err" | wc -l)" = 1 ] && [ -z "$out" ]'
done
check "a path for a mask touches nothing" eval 'is_marked t/a.txt && is_marked t/sub/b.txt && is_marked t/sub/deep/c.txt'

fresh_tree
call -0 -c -d t
nul_output() { [ "$(tr '\\' '/' <"$work/.out" | od -An -c | tr -d ' \n')" = 't/a.txt\0' ]; }
check "NUL-separated output" nul_output

fresh_tree
touch -d '2001-02-03 04:05:06' t/a.txt t/sub/b.txt
call --keep-date -d t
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
printf 't/a.txt\0t/Папка/д.txt\0t/sub\0' >list0
call -0 -c --files-from list0
check "files-from with -0: NUL-separated names" eval '[ $status = 1 ] && [ "$(tr "\\0" "\n" <"$work/.out" | tr "\\\\" / | sort)" = "$(sorted "t/a.txt
t/sub/b.txt
t/sub/deep/c.txt
t/Папка/д.txt")" ]'
printf 't/a.txt\0t/Папка/д.txt\0' | cli -0 -f - >"$work/.out" 2>"$work/.err"
# Kept as a call keeps them, so that a failure shows this run's own output (and Wine's, when
# Wine could not start it), not the run before.
status=${PIPESTATUS[1]} out=$(tr '\0\\' '\n/' <"$work/.out" | tr -d '\r') err=$(tr -d '\r' <"$work/.err")
check "files-from stdin with -0" eval 'is_stripped t/a.txt && is_stripped "t/Папка/д.txt" && [ "$err" = "2 files changed, 0 failed" ]'

call -c t/sub/b.txt
check "one file: singular summary" eval '[ "$err" = "1 file carries the mark, 0 failed" ]'
call t/sub/b.txt
check "one file changed: singular summary" eval '[ "$err" = "1 file changed, 0 failed" ]'
call -c t/sub/b.txt
check "none found: plural summary" eval '[ "$err" = "0 files carry the mark, 0 failed" ]'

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
  # Until the holder has the file, however long it takes to start, or has ended.
  while [ ! -e held.marker ] && kill -0 $holder_pid 2>/dev/null; do sleep 0.05; done
else
  flock -x t/a.txt -c 'touch held.marker; while [ ! -e release.marker ]; do sleep 0.05; done' &
  holder_pid=$!
  # Until the holder has the file, however long it takes to start, or has ended.
  while [ ! -e held.marker ] && kill -0 $holder_pid 2>/dev/null; do sleep 0.05; done
fi
call -d -m '*.txt' t
check "a locked file fails with a reason, others done" eval '[ $status = 2 ] && [[ "$err" == *"a.txt: "?* ]] && [[ "$err" == *"1 file changed (*.txt), 1 failed"* ]] && is_stripped t/z.txt'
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

call -m '' t
check "an empty mask is bad usage" eval '[ $status = 64 ]'

# One file reached under several paths is rewritten once, shown once, counted once: a file
# with two marks must keep its second one.
twice() { rm -rf t; mkdir -p t/sub; printf '\xef\xbb\xbf\xef\xbb\xbfx' >t/sub/two.txt; }
for paths in "t t" "t t/sub/two.txt" "t/sub/two.txt t" "t t/sub/../../t" "t/sub t/sub/two.txt t"; do
  twice
  # shellcheck disable=SC2086
  call -j 8 $paths
  check "reached as '$paths': one rewrite, one line" eval '[ $status = 0 ] && [ "$out" = "$(printf '%s' "${paths%% *}" | sed "s|^t\$|t/sub/two.txt|; s|^t/sub\$|t/sub/two.txt|")" ] && [ "$err" = "1 file changed (*.txt), 0 failed" ] && is_marked t/sub/two.txt'
done
twice
ln t/sub/two.txt t/hard.txt
call -j 8 t
check "a hard link beside the file is the same file" eval '[ $status = 0 ] && [ "$err" = "1 file changed (*.txt), 0 failed" ] && is_marked t/hard.txt'

# More files than a run holds in work at once, each reached twice: the second walk meets only
# files whose first path was printed and let go long before. Each is still rewritten once (its
# second mark is kept) and printed once, in the walk's order, however many files are probed
# at once.
if [ "$mode" = native ]; then
many_twice() {
  rm -rf t
  for d in $(seq -w 0 19); do
    mkdir -p "t/d$d"
    for f in $(seq -w 0 999); do
      if [ $((10#$f % 10)) = 0 ]; then printf '\xef\xbb\xbf\xef\xbb\xbfx' >"t/d$d/f$f.txt"; else printf 'x' >"t/d$d/f$f.txt"; fi
    done
  done
}
many_twice
expected=$(cd "$work" && find t -name 'f*0.txt' | LC_ALL=C sort)
for jobs in 1 8; do
  many_twice
  call -j "$jobs" t t
  check "20,000 files reached twice, -j$jobs: each rewritten once, printed once, in order" eval '[ $status = 0 ] && [ "$out" = "$expected" ] && [ "$err" = "2000 files changed (*.txt), 0 failed" ] && [ "$(grep -rl $'"'"'^\xEF\xBB\xBF'"'"' t | wc -l)" = 2000 ]'
done
fi

# Links met in a walk are passed over; a link named on the command line is followed. Wine
# shows a Unix link to a file as the file itself, so only the native run can see one.
if [ "$mode" = native ]; then
rm -rf t outside; mkdir -p t outside
marked outside/target.txt
ln -s "$work/outside/target.txt" t/link.txt
marked t/own.txt
call t
check "a link in the tree is not followed" eval '[ $status = 0 ] && [ "$out" = t/own.txt ] && is_marked outside/target.txt'
call --follow-links --check t
check "--follow-links follows it" eval '[ $status = 1 ] && [ "$out" = t/link.txt ]'
call t/link.txt
check "a link given by name is followed" eval '[ $status = 0 ] && [ "$out" = t/link.txt ] && is_stripped outside/target.txt'
fi

# Nothing blocks on a FIFO, and one named is no missing file.
rm -rf t; mkdir -p t; marked t/a.txt; mkfifo t/pipe.txt
out= err= status=
cli t >"$work/.out" 2>"$work/.err" &
cli_pid=$!
# A run that blocks on the FIFO never ends, and the suite's time limit for this test fails it.
wait $cli_pid; status=$?
out=$(tr '\\' '/' <"$work/.out" | tr -d '\r'); err=$(tr -d '\r' <"$work/.err")
check "a FIFO in a walk is passed over" eval '[ $status = 0 ] && [ "$out" = t/a.txt ]'
if [ "$mode" = native ]; then
  call t/pipe.txt
  check "a FIFO named is not a regular file" eval '[ $status = 2 ] && [[ "$err" == *"pipe.txt: not a regular file"* ]]'
fi

call --files-from missing.list t
check "a missing list fails as a missing path does, the other paths are done" eval '[ $status = 2 ] && [[ "$err" == *"missing.list: no such file or folder"* ]]'

# Dates beyond every clock's range are kept, to the file time's 100 ns on Windows.
rm -rf t; marked t/far.txt; marked t/old.txt
touch -d '2300-06-01 12:00:00.123456700' t/far.txt
touch -d '1905-01-01 00:00:00' t/old.txt
far=$(stat -c %y t/far.txt) old=$(stat -c %y t/old.txt)
call --keep-date t
check "keep date past 2262 and long ago" eval '[ $status = 0 ] && is_stripped t/far.txt && [ "$(stat -c %y t/far.txt)" = "$far" ] && [ "$(stat -c %y t/old.txt)" = "$old" ]'

# Two runs at once over the same tree: every file ends as its text less whole marks.
files=3000; [ "$mode" = wine ] && files=600
for round in 1 2 3; do
  rm -rf race; mkdir -p race
  for i in $(seq $files); do
    if [ $((i % 2)) = 0 ]; then printf '\xef\xbb\xbfabcdef%s' "$i" >"race/$i.txt"; else printf '\xef\xbb\xbf\xef\xbb\xbfabcdef%s' "$i" >"race/$i.txt"; fi
  done
  cli race >/dev/null 2>&1 & first=$!
  cli race >/dev/null 2>&1 & second=$!
  wait $first $second
  damaged=0 mark=$'\xef\xbb\xbf'
  for i in $(seq $files); do
    content=
    IFS= read -r -d '' content <"race/$i.txt"
    case $content in "abcdef$i" | "${mark}abcdef$i") ;; *) damaged=$((damaged + 1)) ;; esac
  done
  check "two runs at once, round $round: no file damaged ($damaged)" eval '[ $damaged = 0 ]'
done

if [ "$mode" = native ]; then
  # As root nothing is unreadable: root runs it as nobody, who must reach this folder and the
  # binary. An ordinary user meets a folder it may not list as it is.
  rm -rf t; marked t/a.txt; marked t/closed/b.txt; marked t/open/c.txt
  chmod 755 "$work"; chmod 000 t/closed
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  unreadable=()
  if [ "$(id -u)" != 0 ]; then
    unreadable=("$bin")
  elif command -v setpriv >/dev/null && as_nobody sh -c 'cd "$1" && "$2" --version' _ "$work" "$bin" >/dev/null 2>&1; then
    unreadable=(as_nobody "$bin")
  fi
  if [ ${#unreadable[@]} -gt 0 ]; then
    "${unreadable[@]}" --check t >"$work/.out" 2>"$work/.err"; status=$?
    out=$(cat "$work/.out"); err=$(cat "$work/.err")
    check "an unreadable folder is a failure, and --check does not exit 0" eval '[ $status = 2 ] && [[ "$err" == *"t/closed: folder cannot be read: "* ]] && [[ "$out" == *"t/open/c.txt"* ]]'
  else
    echo "skipped: an unreadable folder (as root it needs setpriv, and the user nobody able to reach $work and $bin)"
  fi
  chmod 755 t/closed
fi

if [ "$mode" = wine ]; then
  # Windows leaves wildcards to the program.
  fresh_tree
  call -c 't\*.txt' 't\s*' 't\*.none'
  check "wildcards expanded, in name order; no match stays a path" eval '[ $status = 2 ] && [ "$out" = "t/a.txt
t/skip/s.txt
t/sub/b.txt
t/sub/deep/c.txt" ] && [[ "$err" == *"*.none: no such file or folder"* ]]'
  marked here.txt
  call -c 'Z:h*.txt'
  check "a wildcard after a drive keeps the drive" eval '[ $status = 1 ] && [ "$out" = "Z:here.txt" ]'
  rm -f here.txt
  call -c '-m*.md' t
  check "a mask is not expanded" eval '[ $status = 1 ] && [ "$out" = t/notes.md ]'
  call '/?'
  check "/? shows the help" eval '[ $status = 0 ] && [[ "$out" == Usage:* ]]'
fi

if [ "$mode" = native ] && command -v script >/dev/null; then
  # On a terminal the progress line is drawn and always wiped before a line is written.
  fresh_tree
  script -qec "'$bin' -c t" /dev/null >"$work/.tty" 2>&1
  tty_lines=$(tr -d '\r' <"$work/.tty" | sed 's/\x1b\[K//g')
  visible=$(sed 's/\r$//; s/.*\r//; s/\x1b\[K//g' <"$work/.tty")
  check "progress line drawn on a terminal, folders counted as entered" eval '[[ "$tty_lines" == *[1-9]" folder"*", "*" probed, "*" marked"* ]]'
  check "progress line never shares a line with output" eval '! printf "%s\n" "$visible" | grep -q probed'
  check "output whole on a terminal" eval '[ "$(printf "%s\n" "$visible" | grep -c "^t/")" = 5 ] && printf "%s\n" "$visible" | grep -qx "5 files carry the mark (\*.txt), 0 failed"'
  script -qec "'$bin' -q -c t" /dev/null >"$work/.tty" 2>&1
  check "no progress line with --quiet" eval '! grep -q probed "$work/.tty"'
fi

finish "cli ($mode)"
