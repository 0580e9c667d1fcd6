#!/usr/bin/env bash
# Cross-builds the checksum and its tests for 64-bit ARM and runs them under qemu's user mode on
# a CPU with carry-less multiply (PMULL), so the ARM folding path is held against the reference
# (the portable path is tested on every build). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt-ensure.sh
apt_ensure g++-aarch64-linux-gnu qemu-user

out=build/arm64-checksum
mkdir -p "$out"
gtest=/usr/src/googletest/googletest
aarch64-linux-gnu-g++ -std=c++20 -O2 -Wall -Wextra -Werror -static -pthread -I. -I"$gtest/include" -I"$gtest" \
  loader/MemoryChecksum.cpp platform/CpuFeatures.cpp tests/loader/MemoryChecksumTest.cpp "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" \
  -o "$out/checksum_tests"
QV_EXPECT_FOLDING=1 qemu-aarch64 -cpu max "$out/checksum_tests" --gtest_brief=1
