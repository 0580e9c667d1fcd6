#!/bin/sh
# The German translation is complete: lupdate, run afresh over the window's and the bench's
# sources into a copy of the catalogue, finds no text without its translation; and every fixed
# message the core raises, and every reason it gives for refusing a firmware package, is among
# the phrases the window translates.
# Usage: translation-complete.sh LUPDATE SOURCE_DIR
lupdate=$1
source=$2
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0

cp "$source/app/translations/quorvex-update_de.ts" "$scratch/de.ts"
if ! "$lupdate" -silent -no-obsolete -locations none "$source/app" -ts "$scratch/de.ts" >"$scratch/log" 2>&1; then
  cat "$scratch/log"
  exit 1
fi
untranslated=$(grep -c 'type="unfinished"' "$scratch/de.ts")
if [ "$untranslated" -ne 0 ]; then
  echo "$untranslated text(s) without a German translation (run the update_translations target and fill them in):"
  grep -B2 'type="unfinished"' "$scratch/de.ts" | sed -n 's/.*<source>\(.*\)<\/source>.*/  \1/p'
  status=1
fi

grep -rhoE 'HException\("[^"]+"\)' "$source/link" "$source/loader" "$source/update" "$source/platform" \
  "$source/firmware" | sed -E 's/HException\("(.*)"\)/\1/' >"$scratch/messages"
# Why a package is refused, and what is wrong with an unreadable one: rows of two tables.
grep -hoE '\{Package(Refusal|Defect)::[A-Za-z]+, "[^"]+"\}' "$source/update/FirmwarePackages.cpp" |
  sed -E 's/.*, "(.*)"\}/\1/' >>"$scratch/messages"
sort -u "$scratch/messages" >"$scratch/raised"
while IFS= read -r message; do
  if ! grep -qF "\"$message\"" "$source/app/CoreTexts.cpp"; then
    echo "raised by the core, not among the window's phrases: $message"
    status=1
  fi
done <"$scratch/raised"
[ -s "$scratch/raised" ] || { echo "no message of the core found"; status=1; }
[ "$status" -eq 0 ] && echo "German: complete; $(wc -l <"$scratch/raised") fixed messages of the core among the phrases"
exit "$status"
