#!/usr/bin/env bash
# Installs the Debian packages the Windows cross build and its test run need: the mingw-w64
# compiler with POSIX threads, wine to run the executables, GoogleTest's sources to build it for
# the target, NSIS for the installer, wine's fonts (Tahoma among them) for the window. Does
# nothing (and says nothing) when they are all present already.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix
  wine64
  googletest
  nsis
  fonts-wine
  # The Qt kit: Debian's source unpacked, and the host's Qt code generators of the same version.
  dpkg-dev qt6-base-dev-tools
  # The host's lrelease makes the window's translations (the kit has no Linguist tools).
  qt6-l10n-tools
  # The window's cases on a screen.
  xvfb xauth xdotool
)

source "$(dirname "$0")/apt-ensure.sh"
apt_ensure "${packages[@]}"
