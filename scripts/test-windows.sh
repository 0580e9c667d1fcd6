#!/usr/bin/env bash
# The Windows half of the test command: cross-builds the `windows` preset with mingw-w64, then runs
# every test executable it registers under wine, headless, in a throw-away wine prefix that one
# wine server serves for the whole run, and then the installer made from that build (one test
# more). Fails when any test fails; ends with "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh

build=build/windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

# Test cases that need a POSIX shell: they run a tool through std::system with shell quoting.
declare -A posix_only=([tools_tests]='QuorvexImageTool.*')

source scripts/wine-prefix.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-wine.XXXXXX")
use_wine_prefix "$scratch/prefix"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

start_wine_prefix

# The executables ctest knows, from the test files of this build tree.
mapfile -t executables < <(
  find "$build/tests" -name CTestTestfile.cmake -exec grep -ho 'include("[^"]*_include.cmake")' {} + |
    sed 's/^include("\(.*\)")$/\1/' |
    while read -r include; do sed -n 's/.*TEST_EXECUTABLE \[==\[\(.*\)\]==\].*/\1/p' "$include"; done |
    sort)
[ ${#executables[@]} -gt 0 ] || { echo "no Windows test executables registered" >&2; exit 1; }

passed=0
failed=0
for exe in "${executables[@]}"; do
  name=$(basename "$exe" .exe)
  args=()
  if [ -n "${posix_only[$name]:-}" ]; then
    args+=("--gtest_filter=-${posix_only[$name]}")
  fi
  log="$scratch/$name.log"
  status=0
  (cd "$(dirname "$exe")" && timeout 300 "$wine" "$exe" "${args[@]}" >"$log" 2>&1) || status=$?
  # The console under wine ends lines with CR LF.
  p=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' | tail -1)
  f=$(tr -d '\r' <"$log" | sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' | tail -1)
  p=${p:-0}
  f=${f:-0}
  # An executable that ended without its summary (a crash, a time-out) counts as one failure.
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  note=""
  [ -n "${posix_only[$name]:-}" ] && note=" (${posix_only[$name]} left out: POSIX shell)"
  echo "wine $name: $p passed, $f failed$note"
  if [ "$f" -ne 0 ]; then
    cat "$log"
  fi
done

# The installer, made from this build tree by cpack and tried in the same prefix.
if bash scripts/test-windows-installer.sh "$build"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "Windows tests under wine:"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
