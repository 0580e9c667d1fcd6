#!/usr/bin/env bash
# Makes the Qt kit the Windows window is built with: Qt base from Debian's own source package
# (the version of the host's Qt tools), cross-built with mingw-w64 as shared DLLs, with only what
# the program and its tests use. The kit lands in a cache outside the tree, in a folder named by
# version and by a key of its options; a stamp written last marks it complete, so a partial or
# stale kit is built again and a present one costs a few checks. Prints the kit's folder as its
# last line; what it does goes to stderr.
#
#   bash scripts/make-windows-qt-kit.sh [--print]    # --print: only say where the kit is (or 1)
set -euo pipefail
cd "$(dirname "$0")/.."

qt_version=6.4.2
debian_version="6.4.2+dfsg"
target=x86_64-w64-mingw32
cache_root="${QV_QT_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvex-update}"

# Everything that changes the kit changes its key.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # Debian's +dfsg source leaves out the tablet header, and the window needs no OpenGL.
  -DFEATURE_tabletevent=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_openssl=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_sql_sqlite=OFF
  -DFEATURE_networklistmanager=OFF -DFEATURE_schannel=OFF -DFEATURE_ssl=OFF
)
toolchain_text() {
  cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $target-gcc-posix)
set(CMAKE_CXX_COMPILER $target-g++-posix)
set(CMAKE_RC_COMPILER $target-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}
compiler_version=$($target-g++-posix -dumpfullversion 2>/dev/null || echo none)
key=$({ printf '%s\n' "$debian_version" "$compiler_version" "${options[@]}"; toolchain_text; } |
  sha256sum | cut -c1-12)
kit="$cache_root/qt-$qt_version-$target-$key"
stamp="$kit/.quorvex-kit-complete"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && [ -f "$kit/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$kit"
  exit 0
fi
if [ "${1:-}" = "--print" ]; then
  exit 1
fi

fail() { echo "make-windows-qt-kit: $*" >&2; exit 1; }

# The host's Qt tools (moc, rcc, uic) must be the kit's version: the kit uses them.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
case "$host_version" in
  "$debian_version"-*) ;;
  *) fail "the host's qt6-base-dev-tools is '${host_version:-not installed}', the kit needs $debian_version" ;;
esac
command -v "$target-g++-posix" >/dev/null || fail "$target-g++-posix is not installed"

work="$cache_root/work-$qt_version-$key"
rm -rf "$kit" "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# A private deb-src list for the machine's own archive and suite; the system's apt
# configuration is left as it is, and apt checks the download against the signed index.
archive=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  archive=$(awk '/^URIs:/{print $2; exit}' "$f")
  [ -n "$archive" ] && break
done
[ -n "$archive" ] || archive=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$archive" ] || fail "no Debian archive found in the apt sources"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main" >"$work/src.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/src.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
)
echo "Fetching the qt6-base source index from $archive ($suite)" >&2
if ! apt-get "${apt_options[@]}" -qq update >"$work/apt-update.log" 2>&1; then
  cat "$work/apt-update.log" >&2
  fail "could not fetch the deb-src index of $archive $suite (see above)"
fi
if ! ls "$work/apt/lists/"*_source_Sources* >/dev/null 2>&1; then
  fail "the deb-src index of $archive $suite is missing after the update"
fi
echo "Fetching the qt6-base $debian_version source" >&2
if ! (cd "$work/src" && apt-get "${apt_options[@]}" -qq source --download-only "qt6-base=$host_version" \
      >"$work/apt-source.log" 2>&1); then
  cat "$work/apt-source.log" >&2
  if grep -qi -e 'hash sum mismatch' -e 'size mismatch' "$work/apt-source.log"; then
    fail "the qt6-base source did not match the signed index's checksum"
  fi
  if grep -qi -e 'unable to find a source package' -e 'no source package' "$work/apt-source.log"; then
    fail "the deb-src index has no qt6-base $host_version"
  fi
  fail "could not download the qt6-base source (see above)"
fi
dsc=$(ls "$work/src"/qt6-base_*.dsc 2>/dev/null | head -1)
[ -n "$dsc" ] || fail "the download left no .dsc file"
# The Debian patches (security fixes among them) are applied; dpkg-source checks the files
# against the .dsc, whose own checksum apt checked against the signed index.
(cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" qtbase >"$work/unpack.log" 2>&1) ||
  { cat "$work/unpack.log" >&2; fail "could not unpack the qt6-base source"; }

toolchain_text >"$work/mingw.cmake"
echo "Configuring Qt $qt_version for $target" >&2
cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$kit" "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -40 "$work/configure.log" >&2; fail "configuring Qt failed (log: $work/configure.log)"; }
echo "Building Qt $qt_version for $target (${QV_QT_KIT_JOBS:-$(nproc)} jobs; about 40 CPU-minutes, once)" >&2
start=$(date +%s)
ninja -C "$work/build" -j "${QV_QT_KIT_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; fail "building Qt failed (log: $work/build.log)"; }
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; fail "installing Qt failed"; }
echo "Qt kit built in $(( $(date +%s) - start )) s" >&2
echo "$key" >"$stamp"
rm -rf "$work"
echo "$kit"
