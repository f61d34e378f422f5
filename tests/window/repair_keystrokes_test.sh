#!/usr/bin/env bash
# A window killed in the middle of a large file's strip, through Wine: its next start finishes
# (or puts back) the file, byte for byte, and its status bar says so. The kill comes when the
# program has written part of the file (/proc/PID/io), never after a delay.
#   repair_keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"
prefix=${WINEPREFIX:-$(dirname "$wine_run")/../build/wine}

run_bom() { xdotool key shift+Tab shift+Tab space; }
# The records in the prefix's state folder that were not there before this test and hold a
# step: a run keeps its record, emptied, between rewrites, and a kill after the strip leaves it
# so (the next start removes it without a word).
records() {
  local record
  for record in "$prefix"/drive_c/users/*/AppData/Local/bomcut/*.rewrite; do
    [ -e "$record" ] && ! grep -qxF "$record" <<<"$earlier" && ! cmp -s -n 16896 "$record" /dev/zero &&
      echo "$record"
  done
  return 0
}
# Sets now to what the process has written so far, -1 once it is gone; in this shell, for the
# poll to be quick.
written() {
  local key value
  now=-1
  while read -r key value; do [ "$key" = wchar: ] && now=$value && return 0; done \
    <"/proc/$1/io" 2>/dev/null
}

# The program's own process. Wine runs a 32-bit program in the loader that wine-run starts,
# named by the path it was given, and a 64-bit one in a process of its own that start.exe
# starts and lets go, named by its Windows path.
program_pid() {
  local candidate name
  for candidate in $(pgrep -f 'bomcut\.exe'); do
    name=$(tr '\0' '\n' <"/proc/$candidate/cmdline" 2>/dev/null | head -1)
    [ "$name" = "$exe" ] || [ "$name" = "$(winpath "$exe")" ] && echo "$candidate" && return 0
  done
  return 1
}
# Another program's records that its own next run is to repair: not this test's.
earlier=$(compgen -G "$prefix/drive_c/users/*/AppData/Local/bomcut/*.rewrite")
mkdir -p "$work/big"
printf '\xef\xbb\xbf' >"$work/original"
yes 'id;name;amount;1234567890' | head -c $((64 << 20)) >>"$work/original"
tail -c +4 "$work/original" >"$work/result"
# A strip is cut part way when it has written this much of the file since the run began.
gate=$((16 << 20))

hits=0 met=0
# Until one repair has been seen under way with the window shown: on a loaded machine the look
# for the window can come only once the repair has ended. The bound guards against a window
# that never shows before its repair ends, which is the fault this looks for.
for ((attempt = 1; attempt <= 20; attempt++)); do
  cp "$work/original" "$work/big/export.txt"
  start "$(winpath "$work/big")"
  wait_status "Найдено 1 " || { fail "the file was not listed"; stop; break; }
  pid=$(program_pid) || { fail "attempt $attempt: no process runs $exe"; stop; break; }
  written "$pid"
  base=$now
  run_bom
  for ((poll = 0; poll < 2000000; poll++)); do
    written "$pid"
    [ "$now" -lt 0 ] || [ $((now - base)) -ge $gate ] && break
  done
  echo "attempt $attempt: process $pid wrote $((now - base)) bytes ($base before)" >&2
  [ "$now" -ge 0 ] && kill -KILL "$pid" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
  wait_until gone || { fail "attempt $attempt: the killed program's window stays"; break; }
  if [ -z "$(records)" ]; then
    # The kill came too late (or too early) to meet a rewrite: the file must be whole all the
    # same.
    cmp -s "$work/big/export.txt" "$work/result" || cmp -s "$work/big/export.txt" "$work/original" ||
      fail "attempt $attempt: without a record, the file is neither the original nor the result"
    continue
  fi
  hits=$((hits + 1))
  # Started again with the folder, as Send To starts it: the window shows first and repairs
  # while it is shown, with Find shut; the record stays until the repair has ended.
  "$wine_run" "$exe" "$(winpath "$work/big")" >/dev/null 2>&1 &
  program=$!
  shown_repairing=no
  # The record is looked at only once the window is there: then it tells whether the repair
  # was still going on when the window showed.
  window=
  deadline=$((SECONDS + 120))
  until shown; do
    [ -n "$(records)" ] && [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.02
  done
  if shown && [ -n "$(records)" ]; then shown_repairing=yes; fi
  samples=0 progress=0 open=0
  while [ -n "$(records)" ]; do
    said=$(status)
    find_takes=$("$wine_run" "$probe" enabled 1009 2>/dev/null | tr -d '\r')
    # A look counts only while the repair still ran after it.
    [ -n "$(records)" ] || break
    samples=$((samples + 1))
    [[ "$said" == "Восстановление после прерванной обработки: "*"%, $(winpath "$work/big/export.txt")" ]] &&
      progress=$((progress + 1))
    [ "$find_takes" = 0 ] || open=$((open + 1))
  done
  echo "the window showed while repairing: $shown_repairing; $samples looks, $progress said how far" >&2
  [ "$shown_repairing" = yes ] && met=$((met + 1))
  if [ "$open" = 0 ]; then pass; else fail "Find took input during the repair ($open looks)"; fi
  if [ "$samples" = 0 ] || [ "$progress" -gt 0 ]; then pass; else
    fail "the status never said how far the repair had come ($samples looks)"; fi
  # What the repair did stays said beside what the search of the folder found.
  wait_status "Восстановлено" || true
  said=$(status)
  if [ "$said" = "Восстановлено после прерванной обработки: 1 файла(ов). Найдено 1 файла(ов)" ] ||
    [ "$said" = "Восстановлено после прерванной обработки: 1 файла(ов). Найдено 0 файла(ов)" ]; then
    pass; else fail "the status after the repair: \"$said\""; fi
  if cmp -s "$work/big/export.txt" "$work/result" || cmp -s "$work/big/export.txt" "$work/original"
  then pass; else fail "the repaired file is neither the original nor the result"; fi
  if [ -n "$(records)" ]; then fail "records are left: $(records)"; else pass; fi
  stop
  [ "$shown_repairing" = yes ] && break
done
[ "$hits" -gt 0 ] || fail "no kill met the strip in the middle of the file"
if [ "$hits" = 0 ] || [ "$met" -gt 0 ]; then pass; else
  fail "the window showed only after the repair, in each of $hits repairs"; fi

echo "repair keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
