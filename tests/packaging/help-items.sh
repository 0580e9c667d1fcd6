# Sourced by the packaging tests: the commands and options a program's --help lists, and those
# its manual page describes, one "SECTION NAME" line each, sorted, so the two can be compared.

# An item's names: its first word, and every later word that is an option ("--yes, -y").
item_names() {
  local section=$1 first=1 word
  # shellcheck disable=SC2086 # the words of the item, split on purpose
  for word in ${2//,/ }; do
    if [ "$first" = 1 ] || [ "${word#-}" != "$word" ]; then
      printf '%s %s\n' "$section" "$word"
    fi
    first=0
  done
}

# From --help: items of the "Commands:" and "Options:" blocks are the lines indented by two
# spaces; an item's text ends where two spaces begin its description.
help_items() {
  local section="" line item
  while IFS= read -r line; do
    case $line in
    Commands:) section=COMMANDS ;;
    Options:) section=OPTIONS ;;
    "") section="" ;;
    "  "[!\ ]*)
      if [ -n "$section" ]; then
        item=${line#  }
        item=${item%%  *}
        item_names "$section" "$item"
      fi
      ;;
    esac
  done <<<"$("$1" --help)"
}

# From a troff page: the tag lines of the .TP paragraphs directly under .SH COMMANDS and
# .SH OPTIONS (not those nested in .RS), with font escapes and macro names removed.
man_items() {
  local section="" depth=0 tag=0 line
  while IFS= read -r line; do
    case $line in
    .SH*)
      section=${line#.SH }
      section=${section//\"/}
      case $section in COMMANDS | OPTIONS) ;; *) section="" ;; esac
      depth=0
      continue
      ;;
    .RS*) depth=$((depth + 1)); continue ;;
    .RE*) depth=$((depth - 1)); continue ;;
    .TP*) tag=1; continue ;;
    esac
    if [ "$tag" = 1 ] && [ -n "$section" ] && [ "$depth" = 0 ]; then
      line=$(sed -e 's/^\.[A-Z]* //' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/"//g' <<<"$line")
      item_names "$section" "$line"
    fi
    tag=0
  done <"$1"
}
