#!/usr/bin/env bash
# The demo command: installs what the build needs, builds the updater's demo and starts it on the
# current display, beside its virtual bench. The probes are virtual; no hardware is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-fonts
preset="${QV_PRESET:-release}"
cmake --preset "$preset" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: the headless updater flashes a virtual probe instead.
  echo "demo.sh: no display; flashing a virtual Quorvex Heron with quorvex-update-cli instead" >&2
  cmake --build --preset "$preset" --target quorvex-update-cli -j "$(nproc)"
  exec "build/$preset/cli/quorvex-update-cli" --virtual heron install --yes "$@"
fi
cmake --build --preset "$preset" --target quorvex-update-demo -j "$(nproc)"
exec "build/$preset/app/demo/quorvex-update-demo" "$@"
