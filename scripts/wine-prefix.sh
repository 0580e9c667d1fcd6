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
}
