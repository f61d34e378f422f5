# Sourced by the scripts that run Windows programs: a display (a private Xvfb when there is
# none), the private Wine prefix with the settings that matter, and a long-lived Wine process
# so that each test does not pay for a fresh Wine desktop. wine_env_stop ends what it started.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$root/build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_env_started_xvfb=
wine_env_keeper=

wine_env_start() {
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 91 140); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    wine_env_started_xvfb=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  if [ ! -f "$WINEPREFIX/.bomcut-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    # Unmanaged windows: without a window manager, managed ones cost seconds each to close.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.bomcut-ready"
  fi
  # The caption buttons are glyphs of the Marlett font, which a new prefix does not find.
  local marlett=/usr/share/wine/fonts/marlett.ttf fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ -f "$marlett" ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp "$marlett" "$fonts/marlett.ttf"
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Marlett (TrueType)' \
      /t REG_SZ /d marlett.ttf /f >/dev/null 2>&1
    wineserver -w
  fi
  wine_env_set_dpi 96
}

# The screen resolution that the programs see, in dots per inch.
wine_env_set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# Keeps one Wine GUI process alive, and with it Wine's desktop process and server.
wine_env_keep_alive() {
  local keeper=$1
  wine "$keeper" >/dev/null 2>&1 &
  wine_env_keeper=$!
  sleep 1
}

wine_env_stop() {
  [ -n "$wine_env_keeper" ] && kill "$wine_env_keeper" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$wine_env_started_xvfb" ] && kill "$wine_env_started_xvfb" 2>/dev/null
  wine_env_keeper=
  wine_env_started_xvfb=
}
