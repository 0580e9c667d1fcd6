#!/usr/bin/env bash
# The model table as the configuration reads it, on copies of firmware/models.csv: a faulty row
# stops it with its line, key and column named; the texts that name the models read right for
# one, two and three models sharing a fact.
#   model-table-test.sh SOURCE-TREE
set -euo pipefail
source_tree=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-model-table.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
ln -s "$source_tree/firmware/data" "$scratch/data"
mkdir "$scratch/bad"
table=$scratch/models.csv
failed=0

# texts CSV-FILE: the texts the table gives, or its error, as NAME=TEXT lines.
texts() { cmake -DQV_MODELS_FILE="$1" -P "$source_tree/cmake/ModelTexts.cmake" 2>&1 || true; }
# edit SED-SCRIPT: the repository's table with SED-SCRIPT applied, into $table.
edit() { sed -e "$1" "$source_tree/firmware/models.csv" >"$table"; }

# A faulty row: what is edited, and what the error must name.
broken() {
  local what=$1 script=$2 named=$3
  edit "$script"
  local said
  said=$(texts "$table" | tr -s ' \n' ' ')
  if ! grep -qF -- "$named" <<<"$said" || grep -q '^KEYS=' <<<"$said"; then
    echo "$what: no '$named' in: $said" >&2
    failed=1
  fi
}

line_of() { grep -n "^$1," "$source_tree/firmware/models.csv" | cut -d: -f1; }
wren=$(line_of wren)
heron=$(line_of heron)
# Short files, and notes that end at the carried version.
head -c 40 "$source_tree/firmware/data/wren.img" >"$scratch/bad/short.img"
{ printf 'Z'; tail -c +2 "$source_tree/firmware/data/wren.img"; } >"$scratch/bad/magic.img"
{ cat "$source_tree/firmware/data/wren.img"; printf 'x'; } >"$scratch/bad/long.img"
sed '/^2\.12$/,$d' "$source_tree/firmware/data/wren-notes.txt" >"$scratch/bad/newest-only.txt"
sed 's/^2\.14$/2.15/' "$source_tree/firmware/data/wren-notes.txt" >"$scratch/bad/other-version.txt"

broken "a missing image" "/^wren,/s|data/wren.img|data/none.img|" "models.csv:$wren: row wren, column image: there is no file data/none.img"
broken "a short image" "/^wren,/s|data/wren.img|bad/short.img|" "row wren, column image: bad/short.img is 40 bytes long"
broken "an image without the magic" "/^wren,/s|data/wren.img|bad/magic.img|" "row wren, column image: bad/magic.img does not start with the image magic"
broken "an image longer than its header says" "/^wren,/s|data/wren.img|bad/long.img|" "row wren, column image: bad/long.img says its payload is"
broken "notes without an older version" "/^wren,/s|data/wren-notes.txt|bad/newest-only.txt|" "row wren, column notes: bad/newest-only.txt names no version after 2.14"
broken "notes without the carried version" "/^wren,/s|data/wren-notes.txt|bad/other-version.txt|" "row wren, column notes: bad/other-version.txt has no line \"2.14\""
broken "missing notes" "/^wren,/s|data/wren-notes.txt|data/none.txt|" "row wren, column notes: there is no file data/none.txt"
broken "an image past the memory" "/^heron,/s|,0x6000,|,0x7C000,|" "models.csv:$heron: row heron, column load_address: the 349968-byte image at 0x7C000 ends at"
broken "a load address of more than 32 bits" "/^heron,/s|,0x6000,|,0x100006000,|" "row heron, column load_address: the load address must be"
broken "a second product" "/^heron,/s|,16,2,|,4,2,|" "models.csv:$heron: row heron, column product: product 4 is the wren's already"
broken "a second row" "/^heron,/s|,16,2,|,16,1,|" "row heron, column row: row 1 is the wren's already"
broken "a second key" "/^heron,/s|^heron,|wren,|" "row wren, column key: a second row for wren"
broken "a second name" "/^heron,/s|Quorvex Heron|Quorvex Wren|" "row heron, column name: Quorvex Wren is the wren's name already"
broken "a gap in the rows" "/^heron,/s|,16,2,|,16,7,|" "row heron, column row: 7 leaves a gap"
broken "a flag that is no flag" "/^heron,/s|,0,1,1,H|,0,2,1,H|" "row heron, column pseudo_zlp: pseudo_zlp must be 0 or 1"
broken "a sample unit of the older generation" "/^wren,/s|,04020017,|,04010017,|" "row wren, column sample_serial: the sample unit 04010017 sorts before"
broken "a column short" "/^heron,/s|,H0001601,|,|" "row heron, column (all): 12 columns where 13 belong"

# The texts of tables where one, two and three models share the bridge and the pseudo-ZLP flags.
expect_text() {
  local what=$1 name=$2 want=$3 got
  got=$(texts "$table" | sed -n "s/^$name=//p")
  if [ "$got" != "$want" ]; then
    echo "$what: $name is '$got', not '$want'" >&2
    failed=1
  fi
}
# flags TALLIS WREN HERON PLOVER: each seed row's ftdi_bridge,pseudo_zlp pair; any other row has
# neither flag.
fields='\([^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*\)'
flags() {
  edit "s/^$fields,[01],[01],/\1,0,0,/
        s/^\(tallis,.*\),0,0,\([01],[^,]*,[^,]*\)$/\1,$1,\2/
        s/^\(wren,.*\),0,0,\([01],[^,]*,[^,]*\)$/\1,$2,\2/
        s/^\(heron,.*\),0,0,\([01],[^,]*,[^,]*\)$/\1,$3,\2/
        s/^\(plover,.*\),0,0,\([01],[^,]*,[^,]*\)$/\1,$4,\2/"
}
flags 1,0 0,0 0,1 0,0
expect_text "one of each" BRIDGED_HELP "The Tallis, behind its FTDI bridge, takes native only"
expect_text "one of each" BRIDGED_MAN "The Tallis, behind its FTDI bridge, is reached through the maker's driver only."
expect_text "one of each" PSEUDO_ZLP_HELP "Over native the Heron ends transfers with the pseudo zero-length packet"
expect_text "one of each" PSEUDO_ZLP_MAN "; the Heron with its pseudo zero-length packet"
flags 1,0 0,1 0,1 1,0
expect_text "two of each" BRIDGED_HELP "The Tallis and the Plover, behind their FTDI bridge, take native only"
expect_text "two of each" PSEUDO_ZLP_HELP "Over native the Wren and the Heron end transfers with the pseudo zero-length packet"
expect_text "two of each" PSEUDO_ZLP_MAN "; the Wren and the Heron with their pseudo zero-length packet"
flags 1,1 1,0 0,1 1,1
expect_text "three of each" BRIDGED_MAN "The Tallis, the Wren and the Plover, behind their FTDI bridge, are reached through the maker's driver only."
expect_text "three of each" PSEUDO_ZLP_HELP "Over native the Tallis, the Heron and the Plover end transfers with the pseudo zero-length packet"
flags 0,0 0,0 0,0 0,0
expect_text "none" BRIDGED_HELP ""
expect_text "none" PSEUDO_ZLP_MAN ""
expect_text "none" BRIDGED_MAN '.\" No model sits behind an FTDI bridge.'
# The keys of a table of two models and of one.
edit "/^heron,/d; /^plover,/d; /^[a-z0-9]*,[^,]*,[^,]*,[4-9],/d; /^[a-z0-9]*,[^,]*,[^,]*,[0-9][0-9],/d"
expect_text "two keys" KEYS_OR "tallis or wren"
expect_text "two keys" KEYS_MAN '.BR tallis " or " wren ,'
edit "/^wren,/d; /^heron,/d; /^plover,/d; /^[a-z0-9]*,[^,]*,[^,]*,[4-9],/d; /^[a-z0-9]*,[^,]*,[^,]*,[0-9][0-9],/d"
expect_text "one key" KEYS_OR "tallis"
expect_text "one key" NAMES_AND "Tallis"
exit "$failed"
