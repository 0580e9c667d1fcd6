#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into this folder. The PNGs are kept in
# the tree, so building the packages needs no SVG renderer; run this again after changing the
# SVG. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/../../app/desktop/quorvex-update.svg"
for size in 48 256; do
  rsvg-convert --width "$size" --height "$size" --output "$here/quorvex-update-$size.png" "$svg"
done
