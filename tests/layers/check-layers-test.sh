#!/usr/bin/env bash
# The layering check over small trees of its own: each back-edge it must refuse, and a tree that
# keeps to the layers, which it must pass.
set -euo pipefail
check="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# tree <name> <file> <include line>: a tree of one file.
tree() {
  mkdir -p "$scratch/$1/$(dirname "$2")"
  printf '%s\n' "$3" >"$scratch/$1/$2"
}

tree keeps link/Discovery.cpp '#include "platform/Platform.h"'
tree keeps app/demo/VirtualBench.cpp '#include "sim/VirtualWorld.h"'
tree keeps tests/app/Test.cpp '#include "app/Updater.h"'
tree keeps update/ProbeSession.cpp '#include "heronImage.h"'
tree keeps update/Fleet.cpp '#include <condition_variable>'
tree keeps loader/MemoryChecksum.cpp '#include <immintrin.h>'
bash "$check" "$scratch/keeps" >/dev/null || { echo "a tree that keeps to the layers was refused" >&2; exit 1; }

status=0
refused() {
  tree "$1" "$2" "$3"
  if bash "$check" "$scratch/$1" >/dev/null 2>&1; then
    echo "not refused: $2 with $3" >&2
    status=1
  fi
}
refused link-up link/Discovery.cpp '#include "update/ProbeSession.h"'
refused platform-up platform/Platform.cpp '#include "link/HException.h"'
refused cli-app cli/Commands.cpp '#include "app/Updater.h"'
refused update-sim update/ProbeSession.cpp '#include "sim/VirtualWorld.h"'
refused cli-sim cli/Commands.cpp '#include "sim/VirtualWorld.h"'
refused qt-core update/ProbeSession.h '#include <QString>'
refused os-link link/PipePair.cpp '#include <windows.h>'
refused asm-loader loader/MemoryChecksum.cpp '#include <asm/hwcap.h>'
refused auxv-loader loader/MemoryChecksum.cpp '#include <sys/auxv.h>'
refused os-firmware firmware/Catalogue.cpp '#include <termios.h>'
refused library-update update/Fleet.cpp '#include <gtest/gtest.h>'
exit $status
