#!/bin/sh
# Runs a program as assistive technology meets it: on a private session bus with at-spi2-core's
# accessibility bus (its bus launcher, which brings up the registry), on an X display of its own.
# Without those tools it skips (exit 77).
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
for tool in dbus-run-session Xvfb "$launcher"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
if [ -z "${QV_UNDER_ATSPI:-}" ]; then
  QV_UNDER_ATSPI=1 exec dbus-run-session -- "$0" "$@"
fi
"$launcher" --launch-immediately &
bus=$!
trap 'kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null' EXIT
# The launcher owns its name once the accessibility bus is up.
tries=0
until dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  if ! kill -0 "$bus" 2>/dev/null || [ "$tries" -ge 200 ]; then
    echo "the accessibility bus did not start" >&2
    exit 1
  fi
  sleep 0.05
  tries=$((tries + 1))
done
"$here/under-xvfb.sh" "$@"
