#!/usr/bin/env bash
# The test command: installs what the build needs, then configures, builds and runs every test
# in the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer), then cross-builds the
# Windows executables with mingw-w64 and runs their tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
preset="${QV_PRESET:-asan}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
if [ "${QV_WINDOWS:-1}" != 0 ]; then
  bash scripts/test-windows.sh
fi
