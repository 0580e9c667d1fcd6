#!/usr/bin/env bash
# The Windows half of the test command: makes the Qt kit for Windows when it is missing,
# cross-builds the `windows` preset with mingw-w64 (the window and its demo included), then runs
# every test executable it registers under wine, headless, in a throw-away wine prefix that one
# wine server serves for the whole run; then, on an X display of its own, the window's cases that
# need a screen (real input through xdotool, the end of the session, the screenshot); then the
# release installer, built in a tree of its own as the README's recipe makes it. Fails when any
# test fails; ends with "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh

kit=$(bash scripts/make-windows-qt-kit.sh | tail -n 1)
build=build/windows
cmake --preset windows -DQV_QT_KIT="$kit" >/dev/null
cmake --build --preset windows -j "$(nproc)"

# Test cases that need a POSIX shell: they run a tool through std::system with shell quoting.
declare -A posix_only=([tools_tests]='QuorvexImageTool.*' [firmware_tests]='PackageReader.ReadsAnArchiveMadeByTar')
# Programs whose cases need a screen: they run on the X display below.
declare -A on_screen=([app_late_input_tests]=1)

source scripts/wine-prefix.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-wine.XXXXXX")
use_wine_prefix "$scratch/prefix"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  stop_x_display "$scratch"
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
# run_tests EXE [ARGS...]: one test program under wine, its counts added to the run's.
run_tests() {
  local exe=$1 name
  shift
  name=$(basename "$exe" .exe)
  local args=("$@")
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
}

rm -f "$build"/tests/win32/capture-*
for exe in "${executables[@]}"; do
  if [ -z "${on_screen[$(basename "$exe" .exe)]:-}" ]; then
    run_tests "$exe"
  fi
done

# The captures the Win32 backend's tests wrote, read on the host by tshark and the dissector.
status=0
bash scripts/check-windows-captures.sh "$build/tests/win32" "$build/packaging/quorvex-loader.lua" || status=$?
if [ "$status" -eq 0 ]; then
  passed=$((passed + 1))
elif [ "$status" -ne 77 ]; then
  failed=$((failed + 1))
fi

# The window on a screen: an X display of its own, which wine draws the windows platform on and
# xdotool sends input through. The server starts again so that wine's desktop comes up on it.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
start_x_display "$scratch"
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1
for exe in "${executables[@]}"; do
  if [ -n "${on_screen[$(basename "$exe" .exe)]:-}" ]; then
    run_tests "$exe"
  fi
done
# The command line's end of the session comes to a window of its own, which needs the display.
run_tests "$PWD/$build/tests/win32/win32_tests.exe" --gtest_filter='Win32ConsoleEvents.TheEndOfTheSession*'
run_tests "$PWD/$build/tests/app/app_screenshot_test.exe"
# The form at three scales in English, German and the pseudo-translation, its pictures kept; then
# the language the program takes from a German user's locale.
for scale in 1 1.5 2; do
  WINEQT_SCALE_FACTOR=$scale run_tests "$PWD/$build/tests/app/app_form_fit_test.exe" --gtest_filter='Languages/*'
done
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 QV_SYSTEM_LANGUAGE=de_DE \
  run_tests "$PWD/$build/tests/app/app_form_fit_test.exe" --gtest_filter='SystemLanguage.*'
if [ -f "$build/tests/app/screenshot.png" ]; then
  echo "The window under wine: $build/tests/app/screenshot.png"
fi

# The installer that ships, made as the README says (a Release tree without tests) and tried in
# the same prefix and display, with this tree's test helpers.
release=build/windows-release
cmake --preset windows -B "$release" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_QT_KIT="$kit" >/dev/null
cmake --build "$release" -j "$(nproc)"
if bash scripts/test-windows-installer.sh "$release" "$build"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "Windows tests under wine:"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
