#!/usr/bin/env bash
# Checks an installed Windows program folder: every DLL that one of its programs or libraries
# imports is in the folder or is one of the system's own (in SYSTEM32), and every DLL beside the
# programs is imported by one of them; plugins (in a subfolder) are loaded by name and count as
# needed. Says what is missing or extra; fails when anything is.
#   check-windows-imports.sh FOLDER SYSTEM32
set -euo pipefail
folder=$1
system=$2
objdump=x86_64-w64-mingw32-objdump

lower() { tr '[:upper:]' '[:lower:]'; }
mapfile -t binaries < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
declare -A present=() imported=() systems=()
while read -r dll; do
  systems[$dll]=1
done < <(ls "$system" | lower)
for file in "${binaries[@]}"; do
  present[$(basename "$file" | lower)]=1
done
status=0
for file in "${binaries[@]}"; do
  while read -r dll; do
    dll=$(echo "$dll" | lower)
    imported[$dll]=1
    if [ -z "${present[$dll]:-}" ] && [ -z "${systems[$dll]:-}" ]; then
      case "$dll" in
      api-ms-win-*) ;; # the system's API sets, resolved by the loader itself
      *) echo "missing: $dll (imported by ${file#"$folder"/})"; status=1 ;;
      esac
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
for file in "${binaries[@]}"; do
  name=$(basename "$file" | lower)
  relative=${file#"$folder"/}
  case "$name" in *.dll) ;; *) continue ;; esac
  # A plugin sits in a folder of its own beside the programs.
  case "$relative" in */*/*) continue ;; esac
  if [ -z "${imported[$name]:-}" ]; then
    echo "extra: $relative (no program or library imports it)"
    status=1
  fi
done
exit "$status"
