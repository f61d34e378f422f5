#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix (the emulator of the
# cross builds). scripts/wine-env.sh prepares that prefix and the display.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The TMPDIR of the Wine server that scripts/wine-env.sh started, not the test's own.
[ -z "${BOMCUT_WINE_TMPDIR:-}" ] || export TMPDIR=$BOMCUT_WINE_TMPDIR
# A 64-bit program goes to Wine's 64-bit loader itself. Through `wine` it would be handed on
# by Wine's launcher (start.exe) to a process of its own, and on a loaded machine that
# launcher now and then cannot create it ("ShellExecuteEx failed"), before a line of the
# program has run.
loader=wine
machine() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$header" ] && od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
if [ -x /usr/lib/wine/wine64 ] && [ -f "${1:-}" ] && [ "$(machine "$1")" = 8664 ]; then
  loader=/usr/lib/wine/wine64
fi
# Wine runs as a child, with this script's standard input (a background command would get
# /dev/null), and a stop sent to this script is passed on to it, as if it were Wine itself.
"$loader" "$@" <&0 &
child=$!
trap 'kill -s TERM $child 2>/dev/null' TERM INT HUP
wait $child
status=$?
while kill -0 $child 2>/dev/null; do
  wait $child
  status=$?
done
# A fault of the program itself ends as an exception with a status of its own; 139 is Wine's
# host process dying of SIGSEGV, which it now and then does as it exits. Said, so that the
# test run can tell the two apart (scripts/test.sh).
[ $status = 139 ] && echo "wine-run: Wine ended with status 139 (SIGSEGV in Wine itself)" >&2
exit $status
