#!/usr/bin/env bash
# The demo command: installs what the build needs, builds the updater's demo and starts it on the
# current display, beside its virtual bench. The probes are virtual; no hardware is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi
bash scripts/install-deps.sh --with-fonts
preset="${QV_PRESET:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quorvex-update-demo -j "$(nproc)"
exec "build/$preset/app/demo/quorvex-update-demo" "$@"
