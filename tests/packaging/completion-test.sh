#!/usr/bin/env bash
# The bash completion of the command-line updater, called as bash calls it: the words of the line
# as bash splits them (":" and "=" stand alone), then what it offers, sorted. Serial numbers come
# from the program's listing of the virtual probes on the line.
#   completion-test.sh PROGRAM COMPLETION-FILE MODELS-FILE
set -uo pipefail
program=$1
models_file=$3
source "$(dirname "$0")/help-items.sh"
source /usr/share/bash-completion/bash_completion
source "$2"

# The words of LINE as bash hands them to a completion: split at blanks outside quotes, with ":"
# and "=" words of their own; an empty last word after a blank.
split_line() {
  local line=$1 word="" quote="" i c
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [ -n "$quote" ]; then
      word+=$c
      [ "$c" = "$quote" ] && quote=""
      continue
    fi
    case $c in
    \' | \") quote=$c; word+=$c ;;
    " ") [ -n "$word" ] && COMP_WORDS+=("$word"); word="" ;;
    : | =) [ -n "$word" ] && COMP_WORDS+=("$word"); COMP_WORDS+=("$c"); word="" ;;
    *) word+=$c ;;
    esac
  done
  if [ -n "$word" ]; then
    COMP_WORDS+=("$word")
  elif [ "${line: -1}" = " " ]; then
    COMP_WORDS+=("")
  fi
}

# What the completion offers at the end of "PROGRAM LINE", sorted, on one line.
offers() {
  COMP_LINE="$program $1"
  COMP_POINT=${#COMP_LINE}
  split_line "$COMP_LINE"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quorvex_update_cli "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failed=0
expect() {
  local got
  got=$(offers "$2")
  if [ "$got" != "$1" ]; then
    echo "completing '$2': offered '$got', expected '$1'" >&2
    failed=1
  fi
}

# Every command and long option of --help, offered where nothing narrows them.
expect "$(help_items "$program" | sed -n 's/^COMMANDS //p' | sort | paste -sd ' ')" ""
expect "$(help_items "$program" | sed -n 's/^OPTIONS \(--.*\)/\1/p' | sort | paste -sd ' ')" "--"

# The command chosen narrows the options and ends the commands.
expect "--access --all --allow-older --capture --dry-run --fault --force --help --json --log --package --path --replay --serial --version --virtual --yes" "install --"
expect "--capture --fault --help --json --replay --version --virtual" "list --"
expect "--access --capture --fault --help --json --notes --package --path --replay --serial --version --virtual" "--virtual heron info --"
expect "--access --allow-older --capture --count --csv --dry-run --fault --force --help --json --learn-slots --log --on-done --on-done-timeout --once --package --path --replay --slots --slots-only --station --version --virtual" "watch --"
expect "--access --all --capture --fault --help --json --package --path --replay --serial --version --virtual" "verify --"
expect "--access --capture --fault --help --json --min-version --package --path --replay --serial --version --virtual" "check --"
expect "--capture --fault --help --replay --version --virtual" "doctor --"
expect "libusb" "install --access l"
expect "" "install "
expect "info install" "--yes in"

# The keys of the model table, one a line.
model_keys() { sed -e '/^#/d' -e '/^key,/d' -e '/^$/d' -e 's/,.*//' "$models_file"; }

# Values of options, also after "=".
expect "$(model_keys | sort | paste -sd ' ')" "--virtual "
expect "tallis" "--virtual=t"
expect "status-zero" "--fault st"
expect "erase" "--fault no-reply:e"
expect "" "--fault unplug:"

# Serial numbers of the probes the command would see, escaped for the shell.
expect "04020017 H0002222" "--virtual heron:H0002222 --virtual wren install --serial "
expect "H0002222" "--virtual heron:H0002222 --virtual wren info --serial=H0"
expect 'A\ B\&C' "--virtual 'heron:A B&C' install --serial A"
expect "" "install --serial "

exit "$failed"
