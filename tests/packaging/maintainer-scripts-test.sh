#!/usr/bin/env bash
# The package's postinst and postrm against a stand-in udevadm that logs its calls: what they ask
# of udev when it runs, when it does not, when it fails, and when there is no udevadm at all.
#   maintainer-scripts-test.sh POSTINST POSTRM VENDOR    (VENDOR as sysfs writes idVendor)
set -uo pipefail
postinst=$1 postrm=$2 vendor=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The stand-in answers a ping as $PING says and every other request as $OTHERS says (0 or 1).
mkdir "$scratch/udev" "$scratch/none"
cat >"$scratch/udev/udevadm" <<'STUB'
#!/bin/sh
echo "$*" >>"$LOG"
case "$*" in
*--ping*) exit "$PING" ;;
*) exit "$OTHERS" ;;
esac
STUB
chmod +x "$scratch/udev/udevadm"

ping_only="control --ping --timeout=5"
reload="control --reload-rules --timeout=5"
trigger="trigger --subsystem-match=usb --attr-match=idVendor=$vendor"

failed=0
# check SCRIPT ARGUMENT PATH-DIR PING OTHERS EXPECTED-CALLS...
check() {
  local script=$1 argument=$2 dir=$3 ping=$4 others=$5 status
  shift 5
  export LOG="$scratch/log" PING=$ping OTHERS=$others
  : >"$LOG"
  # Only the stand-in on PATH: a real udevadm on this machine is never reached.
  PATH="$scratch/$dir" /bin/sh "$script" "$argument" >/dev/null 2>&1
  status=$?
  local expected=""
  [ $# -gt 0 ] && expected=$(printf '%s\n' "$@")
  if [ "$status" -ne 0 ] || [ "$(cat "$LOG")" != "$expected" ]; then
    echo "$(basename "$script") $argument (udev on PATH: $dir, ping $ping, others $others):" \
      "exit $status, calls:" >&2
    sed 's/^/  /' "$LOG" >&2
    echo "expected exit 0, calls:" >&2
    [ -n "$expected" ] && echo "$expected" | sed 's/^/  /' >&2
    failed=1
  fi
}

check "$postinst" configure udev 0 0 "$ping_only" "$reload" "$trigger"
check "$postinst" configure udev 0 1 "$ping_only" "$reload" "$trigger"
check "$postinst" configure udev 1 0 "$ping_only"
check "$postinst" configure none 0 0
check "$postinst" abort-upgrade udev 0 0
check "$postrm" remove udev 0 0 "$ping_only" "$reload"
check "$postrm" remove udev 0 1 "$ping_only" "$reload"
check "$postrm" remove udev 1 0 "$ping_only"
check "$postrm" remove none 0 0
check "$postrm" purge udev 0 0
check "$postrm" upgrade udev 0 0
exit "$failed"
