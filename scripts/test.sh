#!/usr/bin/env bash
# The test command: installs what the build needs, checks that no file includes from a layer
# above its own, then configures, builds and runs every test in the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), builds and runs the concurrency tests under
# ThreadSanitizer, runs the fuzz targets briefly, builds the Debian package and tests it by
# installing it, then (making the Qt kit for Windows once, when it is missing) cross-builds the
# Windows executables and the window with mingw-w64 and runs their tests and their installer
# under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
preset="${QV_PRESET:-asan}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
if [ "${QV_TSAN:-1}" != 0 ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$(nproc)"
  ctest --preset tsan -j "$(nproc)"
fi
# Every fuzz target for a short while (QV_FUZZ_SECONDS each, all at once).
bash scripts/fuzz.sh "${QV_FUZZ_SECONDS:-20}"
if [ "${QV_PACKAGE:-1}" != 0 ]; then
  bash scripts/test-package.sh
fi
if [ "${QV_WINDOWS:-1}" != 0 ]; then
  bash scripts/test-windows.sh
fi
