#!/usr/bin/env bash
# Builds the benchmarks in release mode (build/bench) and runs them all; extra arguments go to
# every benchmark program (for instance --benchmark_format=json). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
dir=build/bench/bench
for program in bench_checksum bench_poll bench_install bench_capture bench_window bench_fleet bench_slots bench_package; do
  if [ -x "$dir/$program" ]; then "$dir/$program" "$@"; fi
done
# The Linux backend's listing runs against an emulated sysfs.
if [ -x "$dir/bench_poll_linux" ]; then
  umockdev-wrapper "$dir/bench_poll_linux" "$@"
fi
