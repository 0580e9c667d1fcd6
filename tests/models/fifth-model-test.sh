#!/usr/bin/env bash
# A model added as one row of firmware/models.csv, with its image and release notes and no other
# edit, is known to every front end: the command-line updater's help, listing and installation,
# its bash completion, manual page and metainfo, and the demo's model box. Works on a copy of the
# source tree and builds only the programs it asks.
#   fifth-model-test.sh SOURCE-TREE WITH-APP(ON|OFF) [C++-COMPILER]
# QV_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
source_tree=$(cd "$1" && pwd)
with_app=$2
compiler=()
[ -n "${3-}" ] && compiler=(-DCMAKE_CXX_COMPILER="$3")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-fifth-model.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
build=$scratch/build
mkdir "$tree"

# The tracked and new files of the tree; without git, everything but the build trees.
if git -C "$source_tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_tree" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done) |
    tar -C "$source_tree" -cf - --null -T - | tar -C "$tree" -xf -
else
  tar -C "$source_tree" -cf - --exclude=./build --exclude=./.git . | tar -C "$tree" -xf -
fi

# The new model: a row, release notes, and an image packed from another model's payload.
echo "kestrel,Quorvex Kestrel,32,4,0x2000,data/kestrel.img,data/kestrel-notes.txt,,0,0,0,K0003201,0x80000,0" \
  >>"$tree/firmware/models.csv"
cat >"$tree/firmware/data/kestrel-notes.txt" <<'NOTES'
Quorvex Kestrel Firmware Release Notes
--------------------------------------

3.1
  Faster downloads into targets with slow flash.

3.0
  First release.

Updating the firmware:
  Start Quorvex Update and press Install Firmware.
NOTES

jobs=${QV_JOBS:-$(nproc)}
started=$SECONDS
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_APP="$with_app" "${compiler[@]}" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target quorvex-image >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log"; exit 1; }
tail -c +65 "$tree/firmware/data/plover.img" >"$scratch/payload.bin"
"$build/tools/quorvex-image/quorvex-image" pack "$scratch/payload.bin" 3.1 "Build: 2026 test" 0x00 \
  -o "$tree/firmware/data/kestrel.img"
targets=(quorvex-update-cli)
[ "$with_app" = ON ] && targets+=(quorvex-update-demo)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log"; exit 1; }
echo "configured and built in $((SECONDS - started)) s with -j $jobs"

failed=0
# expect_in WHAT TEXT PART: fails unless TEXT holds PART (a fixed text).
expect_in() {
  if ! grep -qF -- "$3" <<<"$2"; then
    echo "$1 does not know the new model: no '$3' in:" >&2
    printf '%s\n' "$2" | head -n 12 | sed 's/^/    /' >&2
    failed=1
  fi
}
# What a program prints, its errors too; a hang ends it.
run() { timeout 60 "$@" 2>&1 </dev/null || true; }

cli=$build/cli/quorvex-update-cli
expect_in "--help" "$(run "$cli" --help)" "heron, plover or kestrel"
expect_in "list" "$(run "$cli" --virtual kestrel list)" "Quorvex Kestrel"
installed=$(run "$cli" --virtual kestrel install --yes)
expect_in "install" "$installed" "Installing 3.1 - Build: 2026 test into Quorvex Kestrel K0003201"
expect_in "install" "$installed" "Installed 3.1 - Build: 2026 test."
expect_in "an unknown model's error" "$(run "$cli" --virtual osprey list)" "heron, plover or kestrel)"

completion=$build/packaging/completion/quorvex-update-cli
offered=$(run bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
  COMP_WORDS=(quorvex-update-cli --virtual k) COMP_CWORD=2 COMP_LINE="quorvex-update-cli --virtual k"
  COMP_POINT=${#COMP_LINE}
  _quorvex_update_cli quorvex-update-cli k --virtual; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion")
expect_in "the completion" "$offered" "kestrel"
expect_in "the manual page" "$(run cat "$build/packaging/man/quorvex-update-cli.1")" '" or " kestrel'

if [ "$with_app" = ON ]; then
  expect_in "the metainfo" "$(run cat "$build/packaging/com.quorvex.update.metainfo.xml")" "Plover and Kestrel models"
  boxed=$(run env QT_QPA_PLATFORM=offscreen "$build/app/demo/quorvex-update-demo" --list-models)
  expect_in "the demo's model box" "$boxed" "Quorvex Kestrel (product 32)"
fi
exit "$failed"
