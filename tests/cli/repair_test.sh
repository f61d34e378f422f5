#!/usr/bin/env bash
# What bomcut-cli does with records: an add killed at its last append (the file size limit
# sends SIGXFSZ at that write, and nowhere before it), a repair through a link to the file, a
# record kept because the file changed since, what later runs say and return while it is kept,
# and letting it go.
#   repair_test.sh BOMCUT_CLI
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export XDG_STATE_HOME=$work/state
out= err= status=
# 64 KiB of text, lines of varied length; the records stay below that size.
text() { for i in $(seq 1 4000); do printf 'line %d %s\n' $((i * 7919 % 100003)) "$(head -c $((i % 23)) /dev/zero | tr '\0' x)"; done | head -c 65536; }
# An add killed by the file size limit (64 KiB; bash counts it in KiB) at its one write beyond
# the file's end: its last append.
killed_add() {
  (ulimit -c 0; ulimit -f 64; exec "$bin" -q --add "$1") 2>/dev/null
  status=$?
}
text >orig.txt
mkdir -p data other
cp orig.txt data/g.txt
printf '\xef\xbb\xbf' >marked.txt && cat orig.txt >>marked.txt

killed_add data/g.txt
check "the add is killed at its last append" eval '[ $status -gt 128 ] && [ "$(head -c 3 data/g.txt | od -An -tx1 | tr -d " ")" = efbbbf ] && [ $(stat -c %s data/g.txt) = 65536 ]'
ln -s data link
call --repair link/g.txt
check "--repair through a link to the folder finds the record" eval '[ $status = 0 ] && [[ "$err" == *"interrupted rewrite finished"* ]] && cmp -s data/g.txt marked.txt'

fname=$'f\033]0;t\a.txt'
cp orig.txt "$fname"
killed_add "$fname"
# Written over since the kill: the record no longer describes the file.
printf 'Z' | dd of="$fname" conv=notrunc status=none
cp "$fname" changed.txt
call --repair
check "a changed file keeps its record, named with its file" eval '[ $status = 2 ] && [[ "$err" == *"record is kept"* ]] && [[ "$err" == *"remove it to let the rewrite go"* ]] && cmp -s "$fname" changed.txt'
# On a terminal the name is quoted, as every other message quotes it.
shown=$(script -qc "$(printf '%q' "$bin") --repair" /dev/null | tr -d '\r')
check "on a terminal the repair quotes the name" eval '[[ "$shown" == *"\$'"'"'$work/f\\033]0;t\\a.txt'"'"': interrupted rewrite not repaired"* ]]'
record=$(ls state/bomcut/*.rewrite 2>/dev/null)
check "one record is kept" eval '[ -n "$record" ] && [ $(ls state/bomcut | wc -l) = 1 ]'

cp marked.txt other/m.txt
call other
check "an unrelated run says once that a record is kept, and exits by its own work" eval '[ $status = 0 ] && [ "$(printf "%s\n" "$err" | grep -c "keep their records")" = 1 ] && [ "$(head -c 3 other/m.txt | od -An -tx1 | tr -d " ")" != efbbbf ]'
cp marked.txt other/m.txt
call -q other
check "with -q it says nothing" eval '[ $status = 0 ] && [ -z "$err" ]'
call --add "$fname"
check "the file whose record is kept is not rewritten" eval '[ $status = 2 ] && [[ "$err" == *"interrupted rewrite of it is recorded"* ]] && cmp -s "$fname" changed.txt'

rm -f "$record"
call --repair
check "a record let go is gone" eval '[ $status = 0 ] && [ -z "$err" ] && [ -z "$(ls state/bomcut)" ]'

# A rewrite under way elsewhere holds the file (its lock, as a run's rewrite takes it).
cp marked.txt held.txt
exec {gate}> >(flock -x held.txt cat >/dev/null)
for _ in $(seq 1 200); do flock -n -x held.txt true || break; sleep 0.05; done
call held.txt
check "a file being rewritten by another run is said to be" eval '[ $status = 2 ] && [[ "$err" == *"being rewritten by another program"* ]] && cmp -s held.txt marked.txt'
exec {gate}>&-

finish repair
