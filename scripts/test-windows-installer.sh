#!/usr/bin/env bash
# The Windows installer, tested under wine as a user runs it: made by cpack (NSIS) from the cross
# build, installed silently into Program Files, the installed programs run (--version and a
# virtual installation), uninstalled silently with nothing left behind; then once more with
# PATH asked for (/PATH=user), where the programs run by name until the uninstaller takes the
# folder off PATH again. Where the build has the window, the installer carries it with the DLLs
# it loads (and no others) and a Start menu entry, and the installed window starts on an X
# display and is pictured. Uninstalling while the window or quorvex-update-cli runs is refused
# and removes nothing, and a user PATH the installation made goes with it. Ends with "N passed,
# M failed" and fails when a check fails.
#   test-windows-installer.sh [BUILD-TREE [TEST-TREE]]
# BUILD-TREE (default build/windows, built already) makes the installer: the release tree, for the
# installer that ships; TEST-TREE (default BUILD-TREE) holds the test helpers (window-grab).
# test-windows.sh calls it with its wine prefix and server; alone it makes a throw-away prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
tests=${2:-$build}

rm -f "$build"/quorvex-update-*-win64.exe
(cd "$build" && cpack -G NSIS >/dev/null)
installer=$(ls "$PWD/$build"/quorvex-update-*-win64.exe)
version=$(basename "$installer" -win64.exe)
version=${version#quorvex-update-}
echo "Built $(basename "$installer")"

source scripts/wine-prefix.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-installer.XXXXXX")
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  use_wine_prefix "$scratch/prefix"
fi
own_display=0
cleanup() {
  [ "$own_prefix" = 1 ] && "$wineserver" -k >/dev/null 2>&1
  [ "$own_display" = 1 ] && stop_x_display "$scratch"
  rm -rf "$scratch"
}
trap cleanup EXIT
window=0
[ -f "$build/app/quorvex-update.exe" ] && window=1
if [ "$window" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  own_display=1
  start_x_display "$scratch"
fi
[ "$own_prefix" = 0 ] || start_wine_prefix

folder='C:\Program Files\Quorvex Update'
unix_folder="$WINEPREFIX/drive_c/Program Files/Quorvex Update"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvex Update'

# Every wine call is bounded; the console's CR LF line ends become LF.
run() { timeout 120 "$wine" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
registry_value() { run reg query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

check_label=installer
source scripts/named-checks.sh

install_silently() {
  timeout 120 "$wine" "$installer" /S "$@" </dev/null >/dev/null 2>&1 || return 1
  local file
  local files=(bin/quorvex-update-cli.exe bin/quorvex-image.exe "Release Notes.txt" Uninstall.exe)
  [ "$window" = 1 ] && files+=(bin/quorvex-update.exe bin/platforms/qwindows.dll)
  for file in "${files[@]}"; do
    [ -f "$unix_folder/$file" ] || { echo "no $file under $folder"; return 1; }
  done
  grep -q 'Quorvex Heron Firmware Release Notes' "$unix_folder/Release Notes.txt" ||
    { echo "the release notes lack the Heron's"; return 1; }
  [ "$(registry_value "$uninstall_key" UninstallString)" = "\"$folder\\Uninstall.exe\"" ] ||
    { echo "no uninstaller registered under $uninstall_key"; return 1; }
  [ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] ||
    { echo "registered version is not $version"; return 1; }
}

virtual_install() {
  timeout 120 "$wine" "$folder\\bin\\quorvex-update-cli.exe" --virtual heron install --yes </dev/null \
    >"$scratch/install" 2>&1 || { tr -d '\r' <"$scratch/install"; return 1; }
  tr -d '\r' <"$scratch/install" | grep -q '^Installed ' || { tr -d '\r' <"$scratch/install"; return 1; }
}

# The uninstaller copies itself aside and returns at once; the copy removes the folder.
uninstall_silently() {
  timeout 120 "$wine" "$folder\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || return 1
  local waited=0
  while [ -e "$unix_folder" ] && [ "$waited" -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -e "$unix_folder" ]; then
    echo "left under $folder after 60 s:"
    (cd "$unix_folder" && find . -mindepth 1)
    return 1
  fi
  if run reg query "$uninstall_key" >/dev/null; then
    echo "$uninstall_key is still registered"
    return 1
  fi
}

# Every DLL the installed programs import is there or the system's own, and none is extra.
imports_complete() {
  bash scripts/check-windows-imports.sh "$unix_folder" "$WINEPREFIX/drive_c/windows/system32"
}

start_menu_entry() {
  local found
  found=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/*' -name 'Quorvex Update.lnk' 2>/dev/null | head -n 1)
  [ -n "$found" ] || { echo "no Start menu entry 'Quorvex Update'"; return 1; }
}

# The installed window starts, shows its first page (650 x 512) and closes when asked.
installed_window_shows() {
  local picture="$PWD/$build/installed-window.png" size started
  rm -f "$picture"
  timeout 120 "$wine" "$folder\\bin\\quorvex-update.exe" </dev/null >"$scratch/window" 2>&1 &
  started=$!
  size=$(timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$picture" </dev/null 2>&1 | tr -d '\r')
  if ! wait "$started"; then
    echo "the installed window did not end when closed"
    return 1
  fi
  [ "$size" = "650x512" ] || { echo "the window's picture: $size"; return 1; }
  echo "    picture: $picture"
}

# The window, or the command-line program, left running while the uninstaller is run in place
# (_?= keeps it from copying itself aside, so its status is the caller's): it must refuse, with
# a status that says so, and leave the installation whole.
uninstall_refused_while() {
  local status=0 in_place
  # _?= is read only unquoted, so the folder goes as words that wine joins with spaces again.
  read -ra in_place <<<"_?=$folder"
  timeout 120 "$wine" "$folder\\Uninstall.exe" /S "${in_place[@]}" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 3 ] || { echo "the uninstaller ended with $status, not 3, while $1 ran"; return 1; }
  local file
  for file in bin/quorvex-update-cli.exe bin/quorvex-image.exe Uninstall.exe "${@:2}"; do
    [ -f "$unix_folder/$file" ] || { echo "$file was removed while $1 ran"; return 1; }
  done
  run reg query "$uninstall_key" >/dev/null || { echo "the uninstaller's entry went while $1 ran"; return 1; }
}

refused_while_window_runs() {
  local started status=0
  timeout 120 "$wine" "$folder\\bin\\quorvex-update.exe" </dev/null >/dev/null 2>&1 &
  started=$!
  timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$scratch/shown.png" --leave-open \
    </dev/null >/dev/null 2>&1 || { echo "the installed window did not show"; status=1; }
  [ "$status" -ne 0 ] || uninstall_refused_while "the window" bin/quorvex-update.exe bin/Qt6Core.dll || status=1
  timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$scratch/shown.png" </dev/null \
    >/dev/null 2>&1 || true
  wait "$started" || true
  return "$status"
}

refused_while_cli_runs() {
  local started status=0 waited=0
  rm -f "$scratch/watch.log"
  timeout 120 "$wine" "$folder\\bin\\quorvex-update-cli.exe" --virtual heron watch --log "Z:$scratch/watch.log" \
    </dev/null >/dev/null 2>&1 &
  started=$!
  while [ ! -s "$scratch/watch.log" ] && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -s "$scratch/watch.log" ]; then
    uninstall_refused_while "quorvex-update-cli watch" || status=1
  else
    echo "quorvex-update-cli watch did not start"
    status=1
  fi
  run taskkill /f /im quorvex-update-cli.exe >/dev/null || true
  wait "$started" || true
  return "$status"
}

# Firmware packages: registered to the window, and a `start` on one reaches the window that runs
# (its status line names the package, so its picture changes).
package_type='HKLM\Software\Classes\QuorvexUpdate.FirmwarePackage'
package_type_registered() {
  run reg query 'HKLM\Software\Classes\.qvpkg' /ve | grep -q 'QuorvexUpdate.FirmwarePackage' ||
    { echo ".qvpkg is not registered to the window"; run reg query 'HKLM\Software\Classes\.qvpkg'; return 1; }
  run reg query "$package_type\shell\open\command" /ve | grep -qF "\"$folder\\bin\\quorvex-update.exe\" \"%1\"" ||
    { echo "no open command"; run reg query "$package_type\shell\open\command"; return 1; }
}
package_type_removed() {
  if run reg query 'HKLM\Software\Classes\.qvpkg' >/dev/null || run reg query "$package_type" >/dev/null; then
    echo "the package type is still registered"
    return 1
  fi
}
start_reaches_window() {
  local before="$scratch/before.png" after="$scratch/after.png" started package="$scratch/sample.qvpkg"
  printf 'not a package' >"$package"
  timeout 120 "$wine" "$folder\bin\quorvex-update.exe" </dev/null >"$scratch/window" 2>&1 &
  started=$!
  timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$before" --leave-open </dev/null >/dev/null 2>&1 ||
    { echo "no picture of the window"; return 1; }
  timeout 60 "$wine" start /wait /unix "$package" </dev/null >/dev/null 2>&1 || { echo "start failed"; return 1; }
  timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$after" </dev/null >/dev/null 2>&1 ||
    { echo "no second picture of the window"; return 1; }
  wait "$started" || { echo "the window did not end when closed"; return 1; }
  if cmp -s "$before" "$after"; then
    echo "the window shows the same before and after the start on the package"
    return 1
  fi
}

# The window started on a package names it at once: its picture is not that of a plain start
# (taken by start_reaches_window).
first_argument_opens() {
  local plain="$scratch/before.png" given="$scratch/given.png" started
  [ -f "$plain" ] || { echo "no picture of a plain start"; return 1; }
  timeout 120 "$wine" "$folder\bin\quorvex-update.exe" "Z:$scratch/sample.qvpkg" </dev/null >"$scratch/window" 2>&1 &
  started=$!
  timeout 60 "$wine" "Z:$PWD/$tests/tests/app/window-grab.exe" "Quorvex Update" "Z:$given" </dev/null >/dev/null 2>&1 ||
    { echo "no picture of the window"; return 1; }
  wait "$started" || { echo "the window did not end when closed"; return 1; }
  if cmp -s "$plain" "$given"; then
    echo "the window started on a package shows what a plain start shows"
    return 1
  fi
}

user_path() { registry_value 'HKCU\Environment' PATH; }
has_user_path() { run reg query 'HKCU\Environment' /v PATH >/dev/null; }
user_path_as_before() {
  if [ "$user_path_before" = 0 ] && has_user_path; then
    echo "a user PATH is left where there was none: '$(user_path)'"
    return 1
  fi
}
on_user_path() {
  case ";$(user_path);" in
  *";$folder\\bin;"*) ;;
  *) echo "user PATH: $(user_path)"; return 1 ;;
  esac
}
off_user_path() {
  case ";$(user_path);" in
  *";$folder\\bin;"*) echo "still on the user PATH: $(user_path)"; return 1 ;;
  esac
}

user_path_before=0
has_user_path && user_path_before=1
check "silent install into Program Files" install_silently
check "quorvex-update-cli.exe --version" prints "quorvex-update-cli $version" run "$folder\\bin\\quorvex-update-cli.exe" --version
check "quorvex-image.exe --version" prints "quorvex-image $version" run "$folder\\bin\\quorvex-image.exe" --version
check "quorvex-update-cli.exe --virtual heron install --yes" virtual_install
if [ "$window" = 1 ]; then
  check "every DLL the programs load is installed, and no other" imports_complete
  check "a Start menu entry for the window" start_menu_entry
  check "the installed window starts and shows its first page" installed_window_shows
  check "the installed window carries its translation" \
    env LC_ALL=C grep -qaP '\x3c\xb8\x64\x18\xca\xef\x9c\x95' "$unix_folder/bin/quorvex-update.exe"
  check "firmware packages are registered to the window" package_type_registered
  check "start on a package reaches the running window" start_reaches_window
  check "the window started on a package opens it" first_argument_opens
  check "uninstalling while the window runs is refused and removes nothing" refused_while_window_runs
fi
check "uninstalling while quorvex-update-cli runs is refused and removes nothing" refused_while_cli_runs
check "silent uninstall leaves nothing" uninstall_silently
[ "$window" = 0 ] || check "the package type is gone with the uninstall" package_type_removed

check "silent install with /PATH=user" install_silently /PATH=user
check "the folder is on the user's PATH" on_user_path
check "quorvex-update-cli --version by name" prints "quorvex-update-cli $version" run cmd /c quorvex-update-cli --version
check "silent uninstall leaves nothing" uninstall_silently
check "the folder is off the user's PATH" off_user_path
check "no user PATH is left where there was none" user_path_as_before

echo "Installer under wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
