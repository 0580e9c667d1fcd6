#!/bin/sh
# Runs a test program under umockdev's preload wrapper. The wrapper puts its library first in
# LD_PRELOAD; a sanitizer build wants its runtime first and would refuse to start, so for these
# programs only the link-order check is switched off (the preload library defines no allocator
# or other function the sanitizer runtime must own).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
