# The wine programs, and a throw-away wine prefix, for the Windows test scripts; sourced.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# use_wine_prefix DIR: wine runs headless, in the prefix DIR.
use_wine_prefix() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  unset DISPLAY WAYLAND_DISPLAY
}

# start_wine_prefix: one server, kept alive for the run, and the prefix made once.
start_wine_prefix() {
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  "$wine" wineboot -i >/dev/null 2>&1
  install_windows_fonts
}

# install_windows_fonts: the face the window names, which every Windows has. Wine ships Tahoma
# but does not hand it to programs from where it keeps it; in the system's font folder it does.
install_windows_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/" 2>/dev/null ||
    echo "wine's Tahoma is missing (fonts-wine): the window falls back to another face" >&2
}
