#!/usr/bin/env bash
# Under Wine: a run keeps one record for its rewrites, emptied between them. Killed in the middle
# of a large file's strip, after small files have been stripped with that very record, the next
# run finishes (or puts back) the large file, byte for byte, and leaves no record; killed once
# the record is empty again, the next run removes the record and says nothing. The kill comes
# when the process has written part of the file (/proc/PID/io), never after a delay.
#   reused_record_test.sh BOMCUT-CLI.exe WINE_RUN
set -u
cli=$1 wine_run=$2
prefix=${WINEPREFIX:-$(dirname "$wine_run")/../build/wine}
work=$(mktemp -d "${TMPDIR:-/tmp}/bomcut-reuse-XXXXXX")
tag=${work##*/}
program=
trap '[ -n "$program" ] && kill -KILL $program 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
winpath() { echo "Z:${1//\//\\}"; }
states() { compgen -G "$prefix/drive_c/users/*/AppData/Local/bomcut/*.rewrite"; }
# The records of this test's runs: not there before it.
earlier=$(states)
records() {
  local record
  for record in $(states); do grep -qxF "$record" <<<"$earlier" || echo "$record"; done
  return 0
}
# The Windows process of the run (not Wine's loader, not the script around it).
run_pid() {
  local candidate
  for candidate in $(pgrep -f "$tag"); do
    [ "$(cat "/proc/$candidate/comm" 2>/dev/null)" = bomcut-cli.exe ] && echo "$candidate" && return 0
  done
  return 1
}
written() {
  local key value
  now=-1
  while read -r key value; do [ "$key" = wchar: ] && now=$value && return 0; done \
    <"/proc/$1/io" 2>/dev/null
}

printf '\xef\xbb\xbf' >"$work/original"
yes 'id;name;amount;1234567890' | head -c $((32 << 20)) >>"$work/original"
tail -c +4 "$work/original" >"$work/result"
smalls=()
for i in 1 2 3 4 5; do smalls+=("$work/small$i.txt"); done
gate=$((8 << 20))

hits=0 late=0
# Until a kill has met the large file's strip under way: on a loaded machine the look for the
# process can miss a whole run. The bound guards against a strip that is never met.
for ((attempt = 1; attempt <= 40; attempt++)); do
  for small in "${smalls[@]}"; do printf '\xef\xbb\xbfsmall\n' >"$small"; done
  cp "$work/original" "$work/big.txt"
  # One worker, the small files first: each of their rewrites takes the record the one before
  # gave back, and so does the large file's.
  args=()
  for small in "${smalls[@]}" "$work/big.txt"; do args+=("$(winpath "$small")"); done
  "$wine_run" "$cli" -q -j1 "${args[@]}" >/dev/null 2>&1 &
  program=$!
  pid= now=-1
  for ((poll = 0; poll < 2000000; poll++)); do
    [ -n "$pid" ] || pid=$(run_pid) || pid=
    if [ -n "$pid" ]; then
      written "$pid"
      [ "$now" -lt 0 ] || [ "$now" -ge $gate ] && break
    elif ! kill -0 $program 2>/dev/null; then
      break
    fi
  done
  echo "attempt $attempt: process ${pid:-(none found)} wrote $now bytes" >&2
  [ -n "$pid" ] && [ "$now" -ge 0 ] && kill -KILL "$pid" 2>/dev/null
  wait $program 2>/dev/null
  program=
  left=$(records)
  stripped=yes
  for small in "${smalls[@]}"; do [ "$(cat "$small")" = small ] || stripped=no; done
  if [ -z "$left" ]; then
    # The kill came when the run had ended: the file is whole all the same.
    cmp -s "$work/big.txt" "$work/result" || fail "attempt $attempt: a run that ended left the file unfinished"
    continue
  fi
  if [ "$(wc -l <<<"$left")" != 1 ] || [[ "$left" != *-0000000000000001.rewrite ]] || [ $stripped != yes ]; then
    fail "attempt $attempt: not the one record the small files were stripped with: $left (small files stripped: $stripped)"
    continue
  fi
  if cmp -s -n 16896 "$left" /dev/zero; then
    # Killed once the large file was done, and its record emptied: nothing to repair.
    late=$((late + 1))
    out=$("$wine_run" "$cli" --repair "$(winpath "$work/big.txt")" 2>&1 | tr -d '\r')
    if [ -z "$out" ] && [ -z "$(records)" ] && cmp -s "$work/big.txt" "$work/result"; then pass; else
      fail "an emptied record after a kill: \"$out\", records left: $(records)"; fi
    continue
  fi
  hits=$((hits + 1))
  out=$("$wine_run" "$cli" --repair "$(winpath "$work/big.txt")" 2>&1 | tr -d '\r')
  if [[ "$out" == *"big.txt: interrupted rewrite finished" || "$out" == *"big.txt: interrupted rewrite put back" ]]
  then pass; else fail "the repair said \"$out\""; fi
  if cmp -s "$work/big.txt" "$work/result" || cmp -s "$work/big.txt" "$work/original"; then pass; else
    fail "the repaired file is neither the original nor the result"; fi
  if [ -z "$(records)" ]; then pass; else fail "records are left: $(records)"; fi
  break
done
[ "$hits" -gt 0 ] || fail "no kill met the large file's strip under way ($late came after it)"

echo "reused record: $passed passed, $failed failed"
[ "$failed" = 0 ]
