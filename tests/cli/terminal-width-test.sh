#!/usr/bin/env bash
# The command-line updater on a real terminal, tmux's: install's bar and the rows of install --all
# over virtual probes at 40, 80 and 120 columns, and with the terminal resized while a bar or the
# rows are on show. Every line drawn in place fits the width it is drawn at, and at the end nothing
# of a bar or a row is left behind: only the lines the program means to leave.
#
# Usage: terminal-width-test.sh PATH-TO-quorvex-update-cli. Exits 77 (skipped) without tmux.
set -euo pipefail

cli=$1
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: skipped"
    exit 77
fi

# A server of our own, in a folder of our own, whatever tmux the user runs.
TMUX_TMPDIR=$(mktemp -d)
export TMUX_TMPDIR
unset TMUX
tmx() { tmux -L width -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null || true; rm -rf "$TMUX_TMPDIR"' EXIT

single=(--virtual heron install --yes)
fleet=(--virtual heron:H1 --virtual tallis:T1 --virtual plover:P1 --virtual wren:04020099 install --all --yes)

# name, command (single, fleet, or fleet-top: fleet from the pane's first line), columns at the
# start, columns after the resize (0: none), and
# the text whose showing sets the resize off.
cases=(
    "single-40 single 40 0 -"
    "single-80 single 80 0 -"
    "single-120 single 120 0 -"
    "fleet-40 fleet 40 0 -"
    "fleet-80 fleet 80 0 -"
    "fleet-120 fleet 120 0 -"
    "fleet-top-80 fleet-top 80 0 -"
    "single-120-to-40 single 120 40 Downloading"
    "single-40-to-120 single 40 120 Downloading"
    "fleet-120-to-40 fleet 120 40 reopening"
    "fleet-80-to-40 fleet 80 40 writing"
)

failures=0
declare -A told
fail() {
    failures=$((failures + 1))
    # The first fault a run shows of each kind; a line redrawn too wide stays so for a while.
    [ -z "${told[$1 ${2%%:*}]:-}" ] || return 0
    told[$1 ${2%%:*}]=1
    echo "FAIL $1: $2"
}

# Lines of a capture with the rows tmux wrapped joined again, trailing blanks and empty lines gone.
lines_of() { sed -e 's/[[:space:]]*$//' | grep -v '^$' || true; }

# The lines a terminal shows for install --all while it runs: one row per running probe.
is_row() { [[ $1 =~ (opening|connecting|reopening|erasing|writing|verifying|disconnecting)\ .*[0-9]\ s$ ]] && [[ $1 != *" -> "* ]]; }

declare -A width started resized resize_at done_at
# follow SPEC...: starts these runs side by side and follows them until they end. The runs that
# are resized go in a batch of their own: their trigger shows for a few tenths of a second, which
# a look at ten panes in turn on a loaded machine can miss.
follow() {
    local batch=("$@") spec name command start to trigger shown now room line bar pending deadline
    for spec in "${batch[@]}"; do
        read -r name command start to trigger <<<"$spec"
        if [ "$command" = single ]; then args=("${single[@]}"); else args=("${fleet[@]}"); fi
        # tmux takes a clear to the end of the screen from its top left corner for a clear of it all
        # and keeps the old rows in its history: fleet-top starts there, the others a line below.
        first="echo '[start]'; "
        [ "$command" != fleet-top ] || first=
        tmx new-session -d -s "$name" -x "$start" -y 60 \
            "$first$(printf '%q ' "$cli" "${args[@]}"); echo \"[exit \$?]\"; sleep 300"
        width[$name]=$start
        resized[$name]=0
        started[$name]=$(date +%s%N)
    done

    # Follows every run until it ends, resizing each at its trigger and looking at what it draws.
    deadline=$(($(date +%s) + 90))
    pending=${#batch[@]}
    while [ "$pending" -gt 0 ]; do
        if [ "$(date +%s)" -gt "$deadline" ]; then
            fail all "runs still going after 90 s"
            break
        fi
        for spec in "${batch[@]}"; do
            read -r name command start to trigger <<<"$spec"
            [ -z "${done_at[$name]:-}" ] || continue
            shown=$(tmx capture-pane -p -J -t "$name" | lines_of)
            now=$(date +%s%N)
            if [[ $shown == *"[exit "* ]]; then
                done_at[$name]=$now
                pending=$((pending - 1))
                continue
            fi
            if [ "$to" != 0 ] && [ "${resized[$name]}" = 0 ] && [[ $shown == *"$trigger"* ]]; then
                tmx resize-window -t "$name" -x "$to" -y 60
                width[$name]=$to
                resized[$name]=1
                resize_at[$name]=$now
                continue
            fi
            # What is on show now was drawn for the width it has, once the program has had a moment
            # to see a resize.
            if [ "${resized[$name]}" = 1 ] && [ $((now - resize_at[$name])) -lt 500000000 ]; then
                continue
            fi
            room=$((width[$name] - 1))
            if [ "$command" != single ]; then
                while IFS= read -r line; do
                    if is_row "$line" && [ "${#line}" -gt "$room" ]; then
                        fail "$name" "a row of ${#line} columns at ${width[$name]}: $line"
                    fi
                done <<<"$shown"
            else
                bar=$(grep -E '^(Erasing|Downloading|Verifying)' <<<"$shown" | tail -n 1 || true)
                if [ "${#bar}" -gt "$room" ]; then
                    fail "$name" "a bar of ${#bar} columns at ${width[$name]}: $bar"
                fi
            fi
        done
        sleep 0.05
    done
}

resizing=()
still=()
for spec in "${cases[@]}"; do
    read -r _ _ _ to _ <<<"$spec"
    if [ "$to" != 0 ]; then resizing+=("$spec"); else still+=("$spec"); fi
done
follow "${resizing[@]}"
follow "${still[@]}"

# What is left at the end. Without a resize, scrolled-off lines included. A narrowed tmux keeps
# the cursor on its row and pushes the lines that rewrapping made too many into its history, where
# no cursor movement reaches; there the screen is what counts, and its first lines may be gone.
nl=$'\n'
for spec in "${cases[@]}"; do
    read -r name command start to trigger <<<"$spec"
    [ -n "${done_at[$name]:-}" ] || continue
    if [ "$to" != 0 ] && [ "${resized[$name]}" = 0 ]; then
        fail "$name" "ended before \"$trigger\" showed, so it was never resized"
    fi
    if [ "$to" = 0 ]; then
        final=$(tmx capture-pane -p -J -S - -t "$name" | lines_of)
    else
        # The first line on the screen may be the end of one whose start went into the history.
        final=$(tmx capture-pane -p -J -t "$name" | lines_of |
            sed -E '1{/^(\[start\]|Installing |Erasing |Downloading |[A-Z0-9]+ +Quorvex )/!d}')
    fi
    line='[^'$nl']*'
    if [ "$command" = single ]; then
        head="\\[start\\]${nl}Installing $line into Quorvex Heron H0001601${nl}Erasing memory$line$nl"
        [ "$to" = 0 ] || head="(((\\[start\\]$nl)?Installing $line into Quorvex Heron H0001601$nl)?Erasing memory$line$nl)?"
        pattern="^${head}Downloading firmware$line${nl}Verifying firmware$line${nl}Installed $line\\.$nl\\[exit 0\\]\$"
        if ! [[ $final =~ $pattern ]]; then
            fail "$name" "left behind:$nl$final"
            continue
        fi
        while IFS= read -r bar; do
            # A bar drawn in the instant the terminal narrows is drawn for the old width and
            # rewrapped by the terminal; the next one starts where that one's last piece ends.
            # What was drawn after the resize is what must fit.
            if [ "$to" != 0 ]; then
                for word in Erasing Downloading Verifying; do
                    [[ $bar == *"$word "*"$word "* ]] && bar="$word ${bar##*"$word "}"
                done
            fi
            [[ $bar == *"349968/349968"* || $bar == *"100%"* ]] || fail "$name" "a bar not shown complete: $bar"
            # Bars drawn after the resize fit the width it left; the one drawn before, the first.
            room=$(( (to == 0 ? start : to) - 1 ))
            [[ $bar == Erasing* ]] && room=$((start - 1))
            [ "${#bar}" -le "$room" ] || fail "$name" "a bar of ${#bar} columns left at $((room + 1)): $bar"
        done < <(grep -E '^(Erasing|Downloading|Verifying)' <<<"$final")
    else
        head="\\[start\\]$nl($line -> $line  done$nl){4}"
        [ "$command" != fleet-top ] || head="($line -> $line  done$nl){4}"
        [ "$to" = 0 ] || head="(\\[start\\]$nl)?($line -> $line  done$nl){1,4}"
        pattern="^${head}4 probes: 4 done, 0 failed, 0 skipped$nl\\[exit 0\\]\$"
        if ! [[ $final =~ $pattern ]]; then
            fail "$name" "left behind:$nl$final"
            continue
        fi
        # The Heron and the Wren end seconds after any resize: their lines are on the screen.
        for serial in H1 T1 P1 04020099; do
            count=$(grep -c "^$serial " <<<"$final" || true)
            needed=1
            [ "$to" != 0 ] && [ "$serial" != H1 ] && [ "$serial" != 04020099 ] && needed=0
            if [ "$count" -gt 1 ] || [ "$count" -lt "$needed" ]; then
                fail "$name" "$count result lines for $serial"
            fi
        done
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "${#cases[@]} runs: every line drawn in place fit, nothing left behind"
