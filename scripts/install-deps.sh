#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing (and says nothing)
# when they are all present already. --with-fonts also offers Tahoma (fonts-wine).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libusb-1.0-0-dev libudev-dev
  libusb-0.1-4 libusb-dev
  libssl-dev openssl
  xdg-utils shared-mime-info
  umockdev libumockdev-dev
  xvfb xauth xdotool tmux
  dbus python3-dbusmock
  at-spi2-core python3-pyatspi
  clang-14 libclang-rt-14-dev libbenchmark-dev
  dpkg-dev lintian appstream desktop-file-utils man-db bash-completion
  usbutils tshark
  libsystemd-dev systemd logrotate
)

source "$(dirname "$0")/apt-ensure.sh"
apt_ensure "${packages[@]}"

# Tahoma for the window's font: offered, not required (fontconfig falls back without it).
if [ "${1:-}" = "--with-fonts" ]; then
  apt_ensure fonts-wine || echo "fonts-wine is not available; the window uses a fallback font" >&2
fi
