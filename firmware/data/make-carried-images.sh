#!/usr/bin/env bash
# Regenerates the carried firmware images of the models in firmware/models.csv from their
# stand-in payloads: each image goes where its row names it, for its row's load address. The
# release notes are written by hand and left alone, and so is the image of a model that has no
# stand-in recipe below (it came with its own image).
# It lives beside the images it makes, so that a model's recipe, image and notes sit together.
#   firmware/data/make-carried-images.sh [build-dir]   (default: build/asan; the tools are built first)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/asan}"
cmake --build "$build" --target quorvex-image quorvex-payload >/dev/null
image_tool="$build/tools/quorvex-image/quorvex-image"
payload_tool="$build/tools/quorvex-payload/quorvex-payload"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The stand-in payloads, by model key: image-length|stack|interrupts|version|build-text|filler
# [|checksum]
declare -A recipes=(
    [tallis]='113256|0x20005000|32|2.14|Build: 2012100404.16304|0x00|0x15FC4BAD'
    [wren]='38124|0x20002000|24|2.14|Build: 2012100404.16304|0x00'
    [heron]='349968|0x20010000|48|2.14|Build: 2012100404.16304|0x00'
    [plover]='15668|0x20001000|16|1.1|Built: 14 June 2006 16:56:46|0xCD'
)

# key  image file  load address  length  stack  interrupts  version  build-text  filler  [checksum]
make_image() {
    local key=$1 image=$2 load=$3 length=$4 stack=$5 irqs=$6 version=$7 build_text=$8 filler=$9
    local checksum=(${10:+--checksum "${10}"})
    "$payload_tool" --length $((length - 64)) --load-address "$load" --stack "$stack" \
        --interrupts "$irqs" --seed "$((0x7A110000 + length))" "${checksum[@]}" -o "$work/$key.bin"
    "$image_tool" pack "$work/$key.bin" "$version" "$build_text" "$filler" -o "$image"
    "$image_tool" inspect "$image" >/dev/null
}

while IFS=, read -r key name product row load image rest; do
    case $key in '' | '#'* | key) continue ;; esac
    if [ -z "${recipes[$key]+set}" ]; then
        echo "make-carried-images.sh: no stand-in recipe for $name; firmware/$image is left as it is" >&2
        continue
    fi
    IFS='|' read -r -a recipe <<<"${recipes[$key]}"
    make_image "$key" "firmware/$image" "$load" "${recipe[@]}"
done <firmware/models.csv
