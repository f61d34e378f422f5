#!/usr/bin/env bash
# The window's search and run, driven with real key strokes and clicks through Wine, against
# what the file system does meanwhile: a folder swapped for a link during Find, a file link in
# the tree, a drive's root, folders that cannot be read.
#   walk_keystrokes_test.sh BOMCUT.exe WINDOW_PROBE.exe WINE_RUN
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/keystrokes_common.sh"
prefix=${WINEPREFIX:-$(dirname "$wine_run")/../build/wine}
holder=
on_cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$prefix/drive_c/bomcut-root-test" "$prefix"/drive_c/bomcut_root_*.txt
}

# Once the search is over: "Убрать BOM", clicked, and its end.
remove_bom() {
  point_at $((120 + 1920)) $((1560 + 360)) 1695 375
  xdotool click 1
  wait_status "${run_ended[@]}"
}
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "$2" >"$1"; }
# Swaps the two names in one step (renameat2 with RENAME_EXCHANGE), as no pair of renames can.
exchange() {
  python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(-100, os.fsencode(sys.argv[1]), -100, os.fsencode(sys.argv[2]), 2) != 0:
    sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))' "$1" "$2"
}
# The folder's files that still hold their mark: the swap's files are 3 bytes and the mark.
count_marked() { find "$1" -maxdepth 1 -name '*.txt' -size 6c | wc -l; }

# A folder of the tree is swapped in one step for a link to a folder outside with marked files
# of the same names, once the status bar shows that the search is in it. What the search found
# there is the folder it held; nothing outside is listed or changed. The swap lands while the
# search is still in the folder in some round, or the test has not shown anything.
files=20000
mkdir -p "$work/outside" "$work/links" "$work/tree/swapme"
for i in $(seq $files); do
  printf '\xef\xbb\xbfin' >"$work/tree/swapme/f$i.txt"
  printf '\xef\xbb\xbfout' >"$work/outside/f$i.txt"
done
ln -s "$work/outside" "$work/links/swapme"
hits=0
for round in 1 2 3; do
  start "$(winpath "$work/tree")"
  wait_status "Поиск в $(winpath "$work/tree/swapme")" || break
  exchange "$work/tree/swapme" "$work/links/swapme" || { fail "the swap failed"; break; }
  [[ "$(status)" == "Поиск в"* ]] && hits=$((hits + 1))
  wait_status "Найдено"
  remove_bom
  left=$(count_marked "$work/outside")
  if [ "$left" = $files ]; then pass; else
    fail "round $round: $((files - left)) files outside the tree lost their mark"; fi
  stop
  # Back as it was, the folder's own files marked again.
  exchange "$work/tree/swapme" "$work/links/swapme"
  for i in $(seq $files); do printf '\xef\xbb\xbfin' >"$work/tree/swapme/f$i.txt"; done
  [ "$hits" -gt 0 ] && break
done
if [ "$hits" -gt 0 ]; then pass; else fail "the swap never came while the search was in the folder"; fi
rm -rf "$work/outside" "$work/links" "$work/tree"

# A file link in the tree to a marked file outside is passed over: not listed, not changed.
marked "$work/far/o.txt" far
marked "$work/linked/real.txt" real
ln -s "$work/far/o.txt" "$work/linked/link.txt"
start "$(winpath "$work/linked")"
wait_status "Найдено"
listed=$(status)
remove_bom
if [ "$listed" = "Найдено 1 файла(ов)" ] && is_marked "$work/far/o.txt" && ! is_marked "$work/linked/real.txt"; then
  pass; else fail "a file link: \"$listed\", the file outside $(is_marked "$work/far/o.txt" || echo "lost its mark")"; fi
stop

# A drive's root, with the files in its subfolders; only the test's own names match.
root_test=$prefix/drive_c/bomcut-root-test
marked "$prefix/drive_c/bomcut_root_a.txt" a
marked "$root_test/bomcut_root_b.txt" b
marked "$root_test/deep/bomcut_root_c.txt" c
start
xdotool type --delay 15 'C:\'
xdotool key Tab Tab Tab
xdotool type --delay 15 'bomcut_root_*.txt'
xdotool key Return
wait_status "Найдено"
listed=$(status)
remove_bom
if [ "$listed" = "Найдено 3 файла(ов)" ] && ! is_marked "$prefix/drive_c/bomcut_root_a.txt" &&
  ! is_marked "$root_test/bomcut_root_b.txt" && ! is_marked "$root_test/deep/bomcut_root_c.txt"; then
  pass; else fail "C:\\ with subfolders: \"$listed\""; fi
stop
on_cleanup

# A folder that another program holds without sharing cannot be read: as the start folder and
# as a subfolder, it is a red row with the system's reason, and the status bar counts it.
hold() {
  "$wine_run" "$probe" hold "$(winpath "$1")" >"$work/held" 2>&1 &
  holder=$!
  wait_until grep -qs held "$work/held"
}
release() { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=; }
marked "$work/shut/inner.txt" inner
marked "$work/open/a.txt" a
marked "$work/open/sub/b.txt" b
hold "$work/shut" || fail "the folder could not be held"
start "$(winpath "$work/shut")"
wait_status "Найдено"
if [ "$(status)" = "Найдено 0 файла(ов), недоступных папок: 1" ]; then pass; else
  fail "an unreadable start folder: \"$(status)\""; fi
stop
release
hold "$work/open/sub" || fail "the folder could not be held"
start "$(winpath "$work/open")"
wait_status "Найдено"
if [ "$(status)" = "Найдено 1 файла(ов), недоступных папок: 1" ]; then pass; else
  fail "an unreadable subfolder: \"$(status)\""; fi
# The folder's row stays through the run, which changes nothing of it and says it stayed.
remove_bom
if [ "$(status)" = "Обработано 1 файла(ов), недоступных папок: 1" ] && ! is_marked "$work/open/a.txt"
then pass; else
  fail "the run with an unreadable folder listed: \"$(status)\""; fi
stop
release

echo "walk keystrokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
