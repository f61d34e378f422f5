#!/usr/bin/env bash
# bomcut-cli --add through the real binary: which files get the mark, what a check lists, and
# what another program, a second run or a signal meets meanwhile.
#   add_test.sh native BIN RACE_HELPER
#   add_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-} helper=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# name | content (printf format) | what --add leaves (hex; "same" for untouched)
cases=(
  "empty.csv||efbbbf"
  "plain.csv|a,b\\n|efbbbf612c620a"
  "cyrillic.csv|\\xd0\\xb4\\n|efbbbfd0b40a"
  "marked.csv|\\xef\\xbb\\xbfa|same"
  "utf16le.csv|\\xff\\xfea\\x00|same"
  "utf16be.csv|\\xfe\\xff\\x00a|same"
  "utf32le.csv|\\xff\\xfe\\x00\\x00a\\x00\\x00\\x00|same"
  "utf32be.csv|\\x00\\x00\\xfe\\xff\\x00\\x00\\x00a|same"
  "latin1.csv|caf\\xe9|same"
  "zero.csv|a\\x00b|same"
  "cut.csv|a\\xe2\\x82|same"
)
fresh() {
  rm -rf t; mkdir -p t
  local row name content
  for row in "${cases[@]}"; do
    IFS='|' read -r name content _ <<<"$row"
    # shellcheck disable=SC2059
    printf "$content" >"t/$name"
  done
}

fresh
before=$(cd t && sha256sum -- * | sort)
call --check --add -m '*.csv' t
check "--check --add lists the UTF-8 text that lacks the mark, exit 1" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "t/cyrillic.csv
t/empty.csv
t/plain.csv")" ]'
check "--check --add changes nothing" eval '[ "$(cd t && sha256sum -- * | sort)" = "$before" ]'
check "--check --add summary" eval '[[ "$err" == *"3 files lack the mark (*.csv), 0 failed, 4 begin with a UTF-16 or UTF-32 mark, 3 not UTF-8 text" ]]'
call -n -a -m '*.csv' t
check "-n is --check" eval '[ $status = 1 ] && [ "$(printf "%s\n" "$out" | wc -l)" = 3 ]'

call -a -m '*.csv' t
check "--add: exit 0, the files changed listed" eval '[ $status = 0 ] && [ "$(sorted "$out")" = "$(sorted "t/cyrillic.csv
t/empty.csv
t/plain.csv")" ]'
for row in "${cases[@]}"; do
  IFS='|' read -r file content want <<<"$row"
  # shellcheck disable=SC2059
  [ "$want" = same ] && want=$(printf "$content" | od -An -tx1 | tr -d ' \n')
  check "--add leaves $file as $want" eval '[ "$(hex "t/$file")" = "$want" ]'
done
check "other encodings are reported as not UTF-8 text" eval '[[ "$err" == *"t/latin1.csv: not UTF-8 text"* ]] && [[ "$err" == *"t/utf32be.csv: not UTF-8 text (it begins with a UTF-32 BE mark)"* ]] && [[ "$err" == *"t/utf16le.csv: not UTF-8 text (it begins with a UTF-16 LE mark)"* ]]'
check "--add summary" eval '[[ "$err" == *"3 files changed (*.csv), 0 failed, 4 begin with a UTF-16 or UTF-32 mark, 3 not UTF-8 text" ]]'
touch -d '2001-02-03 04:05:06' t/*.csv
call -a -m '*.csv' t
check "a second run changes nothing, writes nothing, lists nothing" eval '[ $status = 0 ] && [ -z "$out" ] && [[ "$err" == *"0 files changed (*.csv)"* ]] && [ "$(date -r t/plain.csv +%Y)" = 2001 ]'
call --check --add -m '*.csv' t
check "then --check --add exits 0" eval '[ $status = 0 ] && [ -z "$out" ]'

# Why each file offered was left as it is, and nothing about those changed.
rm -rf v; mkdir -p v/skip v/sub
printf '\xef\xbb\xbfa' >v/marked.txt; printf 'a' >v/plain.txt; printf '\xff\xfea\0' >v/wide.txt
printf 'x' >v/skip/s.txt; printf 'x' >v/sub/excluded.txt
call -v -c -x skip -x 'exc*' v
check "-v: a line for each file not changed, saying why" eval '[ "$(sorted "$(printf "%s\n" "$err" | grep unchanged)")" = "$(sorted "v/plain.txt: unchanged: no mark
v/wide.txt: unchanged: begins with a UTF-16 LE mark
v/skip: unchanged: folder excluded
v/sub/excluded.txt: unchanged: excluded")" ] && [ "$out" = v/marked.txt ]'
call -v -a v/marked.txt v/marked.txt
check "-v: has the mark, reached before" eval '[ "$err" = "v/marked.txt: unchanged: has the mark already
v/marked.txt: unchanged: reached before
0 files changed, 0 failed" ]'
call -q -v v
check "-q and -v exclude each other" eval '[ $status = 64 ]'
call -a --editorconfig v
check "--add and --editorconfig exclude each other" eval '[ $status = 64 ]'

printf 'x' >t/plain.csv; touch -d '2001-02-03 04:05:06' t/plain.csv
call -a -k t/plain.csv
check "-k keeps the date" eval '[ $status = 0 ] && [ "$(hex t/plain.csv)" = efbbbf78 ] && [ "$(date -r t/plain.csv +%F)" = 2001-02-03 ]'

if [ "$mode" = native ]; then
  printf 'x' >t/linked.csv; ln t/linked.csv t/other.csv; inode=$(stat -c %i t/linked.csv)
  call -a t/linked.csv
  check "the file keeps its identity and its links" eval '[ "$(stat -c %i t/linked.csv)" = "$inode" ] && [ "$(stat -c %h t/linked.csv)" = 2 ] && [ "$(hex t/other.csv)" = efbbbf78 ]'
  mkdir -p ln; printf 'x' >ln/target.txt; ln -s "$work/ln/target.txt" ln/link.txt
  call -a -v ln
  check "a link in a walk is not followed" eval '[ "$out" = ln/target.txt ] && [[ "$err" == *"ln/link.txt: unchanged: a link, not followed"* ]] && [ "$(hex ln/target.txt)" = efbbbf78 ]'
fi

# Two runs at once over the same tree, and a run that strips beside one that adds: every file
# ends as its text with one mark or none, never two, never damaged.
files=2000; [ "$mode" = wine ] && files=300
for round in add+add strip+add; do
  rm -rf race; mkdir race
  for i in $(seq $files); do printf 'text %s\n' "$i" >"race/$i.txt"; done
  if [ $round = add+add ]; then cli -a race >/dev/null 2>&1 & first=$!; else cli race >/dev/null 2>&1 & first=$!; fi
  cli -a race >/dev/null 2>&1 & second=$!
  wait $first $second
  damaged=0 unmarked=0 mark=$'\xef\xbb\xbf'
  for i in $(seq $files); do
    content=
    IFS= read -r -d '' content <"race/$i.txt"
    case $content in "${mark}text $i"$'\n') ;; "text $i"$'\n') unmarked=$((unmarked + 1)) ;; *) damaged=$((damaged + 1)) ;; esac
  done
  check "$round at once: no file damaged or marked twice ($damaged)" eval '[ $damaged = 0 ]'
  [ $round = add+add ] && check "add+add at once: every file marked ($unmarked left)" eval '[ $unmarked = 0 ]'
done

if [ "$mode" = native ]; then
  # Another program appends a line every few milliseconds while a large file gets the mark:
  # every line is kept, whole and in order, behind the text that was there. A line that lands
  # between the look and the rewrite leaves the file as it is, "changed since it was found".
  yes 'a line of the log that was there before' | head -c $((64 << 20)) >log.txt
  original=$(sha256sum <log.txt | cut -d' ' -f1)
  size=$(stat -c %s log.txt)
  ( i=0; while [ ! -e stop ]; do printf 'appended %06d\n' $i >>log.txt; i=$((i + 1)); sleep 0.002; done ) &
  appender=$!
  while [ "$(stat -c %s log.txt)" = "$size" ]; do sleep 0.01; done
  call -a log.txt
  sleep 0.05; touch stop; wait $appender
  front=0; [ $status = 0 ] && front=3
  lines=$(tail -c +$((size + front + 1)) log.txt | wc -l)
  check "lines appended during the rewrite all kept, in order ($lines)" eval '{ { [ $status = 0 ] && [ "$(head -c 3 log.txt | od -An -tx1 | tr -d " \n")" = efbbbf ]; } || { [ $status = 2 ] && [[ "$err" == *"log.txt: changed since it was found"* ]]; }; } && [ "$(head -c $((size + front)) log.txt | tail -c +$((front + 1)) | sha256sum | cut -d" " -f1)" = "$original" ] && [ "$(tail -c +$((size + front + 1)) log.txt)" = "$(for ((i = 0; i < lines; i++)); do printf "appended %06d\n" $i; done)" ]'

  # A stop while the mark is being added: the file in work is finished, no other is begun.
  yes 'The quick brown fox jumps over the lazy dog 0123456789' | head -c $((128 << 20)) >big.original
  whole=$(sha256sum <big.original | cut -d' ' -f1)
  markedsum=$({ printf '\xef\xbb\xbf'; cat big.original; } | sha256sum | cut -d' ' -f1)
  for signal in TERM INT; do
    # A round in which the run ended before the watcher saw it begin sent nothing and tested
    # nothing: it is run again.
    for attempt in 1 2 3 4 5; do
      rm -rf big; mkdir big
      for i in 1 2 3; do cp big.original "big/$i.txt"; done
      env --default-signal "$bin" -a -j 1 big >"$work/.out" 2>"$work/.err" &
      pid=$!
      # Sent the moment a file has grown to make room for the mark.
      "$helper" stop-when-changed $pid "$(kill -l $signal)" big/1.txt big/2.txt big/3.txt
      sent=$?
      wait $pid; status=$?
      [ $sent = 1 ] || break
      echo "note: SIG$signal, attempt $attempt: the run ended before the watcher saw it begin"
    done
    states=
    for f in big/1.txt big/2.txt big/3.txt; do
      sum=$(sha256sum <"$f" | cut -d' ' -f1)
      if [ "$sum" = "$markedsum" ]; then states+=m; elif [ "$sum" = "$whole" ]; then states+=o; else states+=X; fi
    done
    out= err=$(cat "$work/.err")
    check "SIG$signal while adding: every file whole, marked or not, none begun after ($states)" eval '[ $sent = 0 ] && [[ "$states" =~ ^m+o*$ ]] && [ "$states" != mmm ] && [ $status -gt 128 ] && [[ "$err" == *interrupted* ]]'
  done
  rm -rf big big.original

else
  call --editorconfig -m '*' t
  # Its declarations are tested by editorconfig_test.sh; here only that the build has it.
  check "--editorconfig is in the Windows build too" eval '[ $status = 0 ] && [[ "$err" != *"not available"* ]]'
fi

finish "add ($mode)"
