#!/bin/sh
# Runs a test program on an X display of its own. Xvfb picks a free display number itself and
# reports it (-displayfd), so runs side by side never collide. Where Xvfb is not installed the
# program runs offscreen, and its cases that need X skip. QV_XVFB_SCREEN sets the screen's size and
# depth (1280x1024x24 unless told).
if ! command -v Xvfb >/dev/null 2>&1; then
  QT_QPA_PLATFORM=offscreen exec "$@"
fi
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 "${QV_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
# The number is written once the server takes connections.
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 200 ]; then
    echo "Xvfb did not start" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
  tries=$((tries + 1))
done
DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb "$@"
