#!/usr/bin/env bash
# A model added as one row of firmware/models.csv, with its image and release notes and no other
# edit, under a key, name and product number that no file mentions, is known to every front end: the command-line updater's help, listing and installation,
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

# The tracked and new files of the tree; when it is not a git work tree of its own (no git, or
# a copy inside another tree's ignored folder), everything but the build trees.
if [ "$(git -C "$source_tree" rev-parse --show-toplevel 2>/dev/null)" = "$source_tree" ]; then
  (cd "$source_tree" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done) |
    tar -C "$source_tree" -cf - --null -T - | tar -C "$tree" -xf -
else
  tar -C "$source_tree" -cf - --exclude=./build --exclude=./.git . | tar -C "$tree" -xf -
fi

# The new model: a free row, a product number and a name that no file of the tree mentions, its
# release notes, and an image packed from another model's payload.
models=$tree/firmware/models.csv
rows=$(sed -e '/^#/d' -e '/^key,/d' -e '/^$/d' "$models")
row=$(wc -l <<<"$rows")
# The model in the last row so far, which the new one follows in every list.
last_key=$(awk -F, -v last=$((row - 1)) '$4 == last { print $1 }' <<<"$rows")
last_name=$(awk -F, -v last=$((row - 1)) '$4 == last { sub(/^Quorvex /, "", $2); print $2 }' <<<"$rows")
mentioned() { grep -rqiw -- "$1" "$tree"; }
letters=abcdefghijklmnopqrstuvwxyz
for _ in $(seq 100); do
  key=q
  for _ in 1 2 3 4 5 6; do key+=${letters:RANDOM%26:1}; done
  mentioned "$key" || break
done
for _ in $(seq 100); do
  product=$((1000 + RANDOM % 64000))
  cut -d, -f3 <<<"$rows" | grep -qx "$product" || mentioned "$product" || break
done
if mentioned "$key" || mentioned "$product"; then
  echo "found no free key and product number" >&2
  exit 1
fi
short=${key^}
name="Quorvex $short"
serial=${key:0:1}${product}01
serial=${serial^^}
echo "the new model: $name, key $key, product $product, row $row, after the $last_name"
cat >"$tree/firmware/data/$key-notes.txt" <<NOTES
$name Firmware Release Notes
${name//?/-}-----------------------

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
  -o "$tree/firmware/data/$key.img"
# The row goes in once its image is there (the configuration checks it); the build configures again.
echo "$key,$name,$product,$row,0x2000,data/$key.img,data/$key-notes.txt,,0,0,0,$serial,0" >>"$models"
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
expect_in "--help" "$(run "$cli" --help)" "$last_key or $key"
expect_in "list" "$(run "$cli" --virtual "$key" list)" "$name"
installed=$(run "$cli" --virtual "$key" install --yes)
expect_in "install" "$installed" "Installing 3.1 - Build: 2026 test into $name $serial"
expect_in "install" "$installed" "Installed 3.1 - Build: 2026 test."
expect_in "an unknown model's error" "$(run "$cli" --virtual no-such-model list)" "$last_key or $key)"

completion=$build/packaging/completion/quorvex-update-cli
offered=$(run bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
  COMP_WORDS=(quorvex-update-cli --virtual "${2:0:2}") COMP_CWORD=2 COMP_LINE="quorvex-update-cli --virtual ${2:0:2}"
  COMP_POINT=${#COMP_LINE}
  _quorvex_update_cli quorvex-update-cli "${2:0:2}" --virtual; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$key")
expect_in "the completion" "$offered" "$key"
expect_in "the manual page" "$(run cat "$build/packaging/man/quorvex-update-cli.1")" "\" or \" $key"

if [ "$with_app" = ON ]; then
  expect_in "the metainfo" "$(run cat "$build/packaging/com.quorvex.update.metainfo.xml")" "$last_name and $short models"
  boxed=$(run env QT_QPA_PLATFORM=offscreen "$build/app/demo/quorvex-update-demo" --list-models)
  expect_in "the demo's model box" "$boxed" "$name (product $product)"
fi
exit "$failed"
