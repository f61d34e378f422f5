# Sourced by the scripts that run Windows programs: a display (a private Xvfb when there is
# none), the private Wine prefix with the settings that matter, and a long-lived Wine process
# so that each test does not pay for a fresh Wine desktop. wine_env_stop ends what it started.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$root/build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_env_started_xvfb=
wine_env_keeper=
wine_env_log=$root/build/wine-env.log
# Wine keeps its server's socket under TMPDIR, and a process started with another TMPDIR starts
# a second server on the same prefix. The test suites give their tests a TMPDIR of their own:
# every Wine process keeps the one this file was sourced with (scripts/wine-run.sh too).
export BOMCUT_WINE_TMPDIR=${BOMCUT_WINE_TMPDIR:-${TMPDIR:-/tmp}}

# Some kernels refuse every 32-bit program. Debian's `wine` then still picks its 32-bit loader
# (it is installed, only it cannot run), so every call fails, the 64-bit programs' too; wine64
# runs those alone. Sets wine_env_32bit (true or false) and, when false, wine_env_32bit_why.
wine_env_32bit=true
wine_env_32bit_why=
wine_env_check_32bit() {
  local loader=/usr/lib/wine/wine out
  if [ ! -e "$loader" ]; then
    wine_env_32bit=false wine_env_32bit_why="Wine's 32-bit loader ($loader) is not installed"
  elif ! out=$("$loader" --version 2>&1); then
    wine_env_32bit=false
    out=$(printf '%s' "$out" | tail -n 1)
    wine_env_32bit_why="this machine cannot run 32-bit programs ($loader --version: \"${out##*: }\")"
  fi
  if ! $wine_env_32bit; then
    # `wine` and the scripts that call `wine-stable` (wineboot, ...) reach the 64-bit loader.
    local shims=$root/build/wine64-only
    mkdir -p "$shims"
    printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' >"$shims/wine"
    chmod 755 "$shims/wine"
    ln -sf wine "$shims/wine-stable"
    export WINELOADER=/usr/lib/wine/wine64
    case ":$PATH:" in *":$shims:"*) ;; *) export PATH=$shims:$PATH ;; esac
  fi
}
wine_env_check_32bit

# Runs one step of making the prefix; when it fails, says which and what Wine printed.
wine_env_step() {
  if ! "$@" >"$wine_env_log" 2>&1; then
    echo "wine-env: Wine could not prepare its prefix $WINEPREFIX: '$*' failed; it printed:" >&2
    tail -n 20 "$wine_env_log" >&2
    return 1
  fi
}

wine_env_start() {
  mkdir -p "$root/build"
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 91 140); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$root/build/xvfb.log" 2>&1 &
    wine_env_started_xvfb=$!
    export DISPLAY=":$n"
    # A hang guard only: Xvfb is up in well under a second, on a loaded machine in a few.
    local tries=0
    until xdpyinfo >/dev/null 2>&1; do
      if ! kill -0 "$wine_env_started_xvfb" 2>/dev/null || [ $((tries += 1)) -gt 600 ]; then
        echo "wine-env: the display $DISPLAY did not start (Xvfb said: $(tail -n 3 "$root/build/xvfb.log"))" >&2
        return 1
      fi
      sleep 0.1
    done
  fi
  # A prefix made by wine64 alone has no 32-bit half, and the 32-bit loader cannot use it: it
  # is made again when the machine's answer changes (as under tools/without-32bit.sh).
  local kind=both
  $wine_env_32bit || kind=64-bit-only
  if [ "$(cat "$WINEPREFIX/.bomcut-ready" 2>/dev/null)" != "$kind" ]; then
    [ ! -e "$WINEPREFIX/.bomcut-ready" ] || rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # Without 32-bit programs wineboot says it cannot start the 32-bit half of the prefix and
    # goes on with the rest: its status is not the prefix's, the next steps tell.
    wineboot -i >"$wine_env_log" 2>&1 || true
    # Unmanaged windows: without a window manager, managed ones cost seconds each to close.
    wine_env_step wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f || return 1
    wineserver -w
    echo "$kind" >"$WINEPREFIX/.bomcut-ready"
  fi
  # The caption buttons are glyphs of the Marlett font, which a new prefix does not find.
  local marlett=/usr/share/wine/fonts/marlett.ttf fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ -f "$marlett" ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp "$marlett" "$fonts/marlett.ttf"
    wine_env_step wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
      /v 'Marlett (TrueType)' /t REG_SZ /d marlett.ttf /f || return 1
    wineserver -w
  fi
  wine_env_set_dpi 96
}

# The screen resolution that the programs see, in dots per inch.
wine_env_set_dpi() {
  wine_env_step wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
}

# Keeps one Wine GUI process alive, and with it Wine's desktop process and server.
wine_env_keep_alive() {
  local keeper=$1
  TMPDIR=$BOMCUT_WINE_TMPDIR wine "$keeper" >/dev/null 2>&1 &
  wine_env_keeper=$!
  sleep 1
}

wine_env_stop() {
  [ -n "$wine_env_keeper" ] && kill "$wine_env_keeper" 2>/dev/null
  TMPDIR=$BOMCUT_WINE_TMPDIR wineserver -k 2>/dev/null || true
  [ -n "$wine_env_started_xvfb" ] && kill "$wine_env_started_xvfb" 2>/dev/null
  wine_env_keeper=
  wine_env_started_xvfb=
}
