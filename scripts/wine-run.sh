#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix (the emulator of the
# cross builds). scripts/wine-env.sh prepares that prefix and the display.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
