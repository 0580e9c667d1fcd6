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

# start_x_display DIR: an Xvfb of its own (it picks a free display number itself), kept in DIR;
# exports DISPLAY and has Qt programs under wine use their windows platform on it.
# stop_x_display DIR ends it.
start_x_display() {
  local dir=$1 tries=0
  # Room for the window at twice the scale.
  Xvfb -displayfd 3 -screen 0 2600x2100x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  echo $! >"$dir/xvfb.pid"
  while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || [ "$tries" -ge 200 ]; then
      echo "Xvfb did not start" >&2
      cat "$dir/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
    tries=$((tries + 1))
  done
  # Wine hands no QT_ variable to its programs; WINEQT_ reaches them as QT_.
  export DISPLAY=":$(head -n 1 "$dir/display")" WINEQT_QPA_PLATFORM=windows
}
stop_x_display() {
  [ -f "$1/xvfb.pid" ] && kill "$(cat "$1/xvfb.pid")" 2>/dev/null
  unset DISPLAY WINEQT_QPA_PLATFORM
  rm -f "$1/xvfb.pid"
}
