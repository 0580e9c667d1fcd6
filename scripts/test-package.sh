#!/usr/bin/env bash
# The Debian package, built and installed as a user installs it: builds the three programs in
# the `package` preset (Release, no tests) and the .deb with cpack, runs lintian and the AppStream
# and desktop-entry validators on it, installs it with apt-get on this machine (it needs root, or
# sudo), checks that the programs run from /usr/bin and that the udev rule, the menu entry, the
# metainfo, the manuals, the completion and the station service are where their tools look
# (systemd-analyze verify and security, logrotate), then purges it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset package >/dev/null
cmake --build --preset package -j "${QV_JOBS:-$(nproc)}"
rm -f build/package/quorvex-update_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/package/quorvex-update_*.deb)
version=$(dpkg-deb --field "$deb" Version)
echo "Built $(basename "$deb")"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt=(env DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 -y -qq)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    "${apt[@]}" purge quorvex-update >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

check_label=package
source scripts/named-checks.sh

# lintian: errors fail the check; its other tags are shown, and those that stay are listed in
# the README with why.
lintian_status=0
lintian --fail-on error --pedantic "$deb" >"$scratch/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian" | sed 's/^/    lintian: /' || true
check "lintian shows no errors" test "$lintian_status" -eq 0

# Packages are checked with the system's OpenSSL: its library is a dependency.
check "Depends names OpenSSL's libcrypto (libssl3)" bash -c "dpkg-deb --field '$deb' Depends | grep -q 'libssl3'"

# The package's files before installation: metainfo and desktop entry together.
mkdir "$scratch/root"
dpkg-deb --extract "$deb" "$scratch/root"
check "appstreamcli validate-tree --no-net" appstreamcli validate-tree --no-net "$scratch/root"

if dpkg-query -W -f='${Status}' quorvex-update 2>/dev/null | grep -q 'install ok installed'; then
  echo "package: quorvex-update was installed already; it is replaced and purged at the end"
fi
installed=1
"${apt[@]}" install --reinstall "$deb" >/dev/null

for program in quorvex-update quorvex-update-cli quorvex-image; do
  check "/usr/bin/$program --version" prints "$program $version" "/usr/bin/$program" --version
done

virtual_install() {
  /usr/bin/quorvex-update-cli --virtual heron install --yes </dev/null >"$scratch/install" || return 1
  grep -q '^Installed ' "$scratch/install" || { cat "$scratch/install"; return 1; }
}
check "/usr/bin/quorvex-update-cli --virtual heron install --yes" virtual_install

# The installed program's capture, decoded by the installed dissector that Wireshark finds by itself.
capture_decoded() {
  command -v tshark >/dev/null || { echo "tshark is not installed"; return 1; }
  /usr/bin/quorvex-update-cli --virtual plover install --yes --capture "$scratch/capture.pcapng" </dev/null >/dev/null || return 1
  [ "$(tshark -r "$scratch/capture.pcapng" -Y 'quorvex.command == "write"' 2>/dev/null | wc -l)" -gt 0 ]
}
check "the dissector in Wireshark's plugin folder decodes a capture" capture_decoded

rule_in_place() {
  grep -q 'ATTR{idVendor}=="7a11"' /usr/lib/udev/rules.d/70-quorvex.rules
}
check "udev rule in /usr/lib/udev/rules.d" rule_in_place
# The window's German translation travels inside the program: a compiled Qt catalogue (its magic
# number) among its resources.
check "the window carries its translation" env LC_ALL=C grep -qaP '\x3c\xb8\x64\x18\xca\xef\x9c\x95' /usr/bin/quorvex-update

# The station as a service: the unit as systemd reads it, hardened, its user in the probes'
# group that the udev rule gives the probes to, and the rotation of its records.
unit=/usr/lib/systemd/system/quorvex-update-station@.service
unit_verifies() {
  # An instance of the template, as systemctl would start it.
  systemd-analyze verify "${unit%@.service}@check.service"
}
check "systemd-analyze verify on the station unit" unit_verifies
unit_hardened() {
  local exposure
  exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "    exposure $exposure"
  [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'
}
check "systemd-analyze security: exposure at most 2.0" unit_hardened
station_user() {
  getent passwd quorvex-station >/dev/null || { echo "no user quorvex-station"; return 1; }
  id -nG quorvex-station | tr ' ' '\n' | grep -qx quorvex-probes || { echo "quorvex-station: $(id -nG quorvex-station)"; return 1; }
  grep -q 'GROUP="quorvex-probes"' /usr/lib/udev/rules.d/70-quorvex.rules
}
check "user quorvex-station in the group the udev rule names" station_user
check "the options example in /etc/quorvex-update" test -f /etc/quorvex-update/station.conf.example
rotation_reads() {
  # As logrotate reads it, without rotating anything (-d), the user it names known.
  logrotate -d /etc/logrotate.d/quorvex-update >"$scratch/logrotate" 2>&1 || { cat "$scratch/logrotate"; return 1; }
  ! grep -qi 'error' "$scratch/logrotate" || { cat "$scratch/logrotate"; return 1; }
}
check "logrotate -d reads the records' rotation" rotation_reads

check "desktop-file-validate" desktop-file-validate /usr/share/applications/quorvex-update.desktop
check "appstreamcli validate --no-net" appstreamcli validate --no-net /usr/share/metainfo/com.quorvex.update.metainfo.xml

# Firmware packages are a type of their own, the window's desktop entry is its default, and that
# entry's command hands a package to the window that runs.
package_file="$scratch/sample.qvpkg"
/usr/bin/quorvex-image package --model heron --image firmware/data/heron.img --notes firmware/data/heron-notes.txt \
  --security-version 1 --key-id "$(printf '0%.0s' {1..64})" --signed-bytes "$scratch/signed-bytes" -o "$package_file" \
  >/dev/null
check "xdg-mime query filetype names the package type" \
  prints "application/x-quorvex-firmware-package" xdg-mime query filetype "$package_file"
check "xdg-mime query default names the window" \
  prints "quorvex-update.desktop" xdg-mime query default application/x-quorvex-firmware-package
desktop_command_opens() {
  local exec runtime holder waited=0 status=0
  exec=$(sed -n 's/^Exec=//p' /usr/share/applications/quorvex-update.desktop)
  [ "$exec" = "quorvex-update %f" ] || { echo "Exec=$exec"; return 1; }
  runtime="$scratch/runtime"
  mkdir -m 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen /usr/bin/quorvex-update </dev/null >"$scratch/holder" 2>&1 &
  holder=$!
  while [ -z "$(find "$runtime" -type s 2>/dev/null)" ] && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # The entry's command with the file in place of %f, as a file manager runs it.
  XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen timeout 30 ${exec//%f/$package_file} </dev/null \
    >"$scratch/later" 2>&1 || status=$?
  if ! kill -0 "$holder" 2>/dev/null; then
    echo "the running window ended"
    cat "$scratch/holder"
    return 1
  fi
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  [ "$status" -eq 0 ] || { echo "the command ended with $status"; cat "$scratch/later"; return 1; }
  # A second start that found no running window would have become one and not ended.
  [ "$waited" -lt 300 ] || { echo "the window never listened"; return 1; }
}
check "the desktop entry's command hands a package to the running window" desktop_command_opens

# Width and height from the PNG header, for the size its folder names.
icons_in_place() {
  local size dimensions
  grep -qx 'Icon=quorvex-update' /usr/share/applications/quorvex-update.desktop || return 1
  [ -f /usr/share/icons/hicolor/scalable/apps/quorvex-update.svg ] || return 1
  for size in 48 256; do
    dimensions=$(od -An -tu1 -j16 -N8 "/usr/share/icons/hicolor/${size}x${size}/apps/quorvex-update.png" | tr -s ' ')
    [ "$dimensions" = " 0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))" ] ||
      { echo "${size}x${size} icon is not ${size} by ${size}: $dimensions"; return 1; }
  done
}
check "icons in the hicolor theme" icons_in_place

# man finds each page by name, and renders it without a warning.
manuals_render() {
  local page path
  for page in quorvex-update quorvex-update-cli quorvex-image; do
    path=$(man -w "$page") || return 1
    [ "$path" = "/usr/share/man/man1/$page.1.gz" ] || { echo "man -w $page: $path"; return 1; }
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$path" 2>"$scratch/warnings" >"$scratch/page" ||
      { echo "man -l $path failed"; cat "$scratch/warnings"; return 1; }
    [ ! -s "$scratch/warnings" ] || { echo "$page:"; cat "$scratch/warnings"; return 1; }
    grep -q "^NAME" "$scratch/page" || { echo "$page renders no NAME section"; return 1; }
  done
}
check "man -l renders each page" manuals_render

# bash-completion's own loader finds the completion by the program's name.
completion_loads() {
  local dir
  dir=$(pkg-config --variable=completionsdir bash-completion) || return 1
  [ -f "$dir/quorvex-update-cli" ] || { echo "no quorvex-update-cli in $dir"; return 1; }
  bash -c 'source /usr/share/bash-completion/bash_completion
           __load_completion quorvex-update-cli && complete -p quorvex-update-cli' |
    grep -q -- '-F _quorvex_update_cli quorvex-update-cli$'
}
check "bash completion loads" completion_loads

# A station's records, as the service would have left them: the purge leaves them.
records_made=0
if [ ! -e /var/lib/quorvex-update ]; then
  $sudo mkdir -p /var/lib/quorvex-update/check &&
    echo record | $sudo tee /var/lib/quorvex-update/check/units.csv >/dev/null && records_made=1
fi
"${apt[@]}" purge quorvex-update >/dev/null
installed=0
nothing_left() {
  local left
  left=$(ls -d /usr/bin/quorvex-update /usr/bin/quorvex-update-cli /usr/bin/quorvex-image \
    /usr/lib/udev/rules.d/70-quorvex.rules /usr/share/doc/quorvex-update "$unit" \
    /usr/lib/sysusers.d/quorvex-update.conf /etc/quorvex-update /etc/logrotate.d/quorvex-update 2>/dev/null || true)
  [ -z "$left" ] || { echo "left after purge: $left"; return 1; }
  ! getent passwd quorvex-station || return 1
  ! getent group quorvex-probes || return 1
}
check "purged without a trace, the user and the group too" nothing_left
if [ "$records_made" = 1 ]; then
  check "the records stay after the purge" test -f /var/lib/quorvex-update/check/units.csv
  $sudo rm -rf /var/lib/quorvex-update
fi

echo "Package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
