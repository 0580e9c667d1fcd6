#!/usr/bin/env bash
# Regenerates the carried firmware images under firmware/data from their stand-in payloads.
# The release notes there are written by hand and left alone.
#   tools/make-carried-images.sh [build-dir]      (default: build/asan; the tools are built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/asan}"
cmake --build "$build" --target quorvex-image quorvex-payload >/dev/null
image_tool="$build/tools/quorvex-image/quorvex-image"
payload_tool="$build/tools/quorvex-payload/quorvex-payload"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name  image-length  load-address  stack  interrupts  version  build-text  filler  [checksum]
make_image() {
    local name=$1 length=$2 load=$3 stack=$4 irqs=$5 version=$6 build_text=$7 filler=$8
    local checksum=(${9:+--checksum "$9"})
    "$payload_tool" --length $((length - 64)) --load-address "$load" --stack "$stack" \
        --interrupts "$irqs" --seed "$((0x7A110000 + length))" "${checksum[@]}" -o "$work/$name.bin"
    "$image_tool" pack "$work/$name.bin" "$version" "$build_text" "$filler" -o "firmware/data/$name.img"
    "$image_tool" inspect "firmware/data/$name.img" >/dev/null
}

make_image tallis 113256 0x2000 0x20005000 32 2.14 "Build: 2012100404.16304" 0x00 0x15FC4BAD
make_image wren    38124 0x6000 0x20002000 24 2.14 "Build: 2012100404.16304" 0x00
make_image heron  349968 0x6000 0x20010000 48 2.14 "Build: 2012100404.16304" 0x00
make_image plover  15668 0x2000 0x20001000 16 1.1 "Built: 14 June 2006 16:56:46" 0xCD
