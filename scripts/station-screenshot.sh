#!/usr/bin/env bash
# The station table as a terminal shows it: `watch` over five virtual probes in a tmux pane of
# 96 x 16, captured while the Heron writes, and drawn to screenshots/station-table.png (the text
# capture beside it) by scripts/render-text.cpp, built here against Qt 6. Needs tmux; uses the
# asan build's program.
#   scripts/station-screenshot.sh [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/asan/cli/quorvex-update-cli}")
out=$PWD/screenshots
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-station-shot.XXXXXX")
socket=qv-station-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT

# The virtual probes sit on ports of bus 1 in the order they are named, as the Linux build names
# ports (bus and port path).
{
  echo "1-1 A1"
  echo "1-2 A2"
  echo "1-3 B1"
  echo "1-4 B2"
} >"$scratch/slots"

tmux -L "$socket" new-session -d -s shot -x 96 -y 16 \
  "cd '$scratch' && '$program' --virtual tallis:TALLIS01 --virtual plover:PLOVER01 --virtual heron:HERON001 \
     --virtual wren:04020017 --virtual tallis:TALLIS02 watch --slots slots --station line-2 --csv units.csv \
     --on-done /bin/sh -c 'sleep 1' -- ; sleep 30"
# Until the Heron's row shows its writing.
for _ in $(seq 100); do
  sleep 0.1
  tmux -L "$socket" capture-pane -t shot -p >"$scratch/capture.txt"
  grep -q 'Heron   writing [4-9][0-9]%' "$scratch/capture.txt" && break
done
cp "$scratch/capture.txt" "$out/station-table.txt"
# shellcheck disable=SC2046 # the flags, split on purpose
g++ -std=c++17 -fPIC -o "$scratch/render-text" scripts/render-text.cpp $(pkg-config --cflags --libs Qt6Gui)
"$scratch/render-text" "$out/station-table.txt" "$out/station-table.png"
echo "$out/station-table.png"
