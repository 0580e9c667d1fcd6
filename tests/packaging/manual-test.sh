#!/usr/bin/env bash
# A program and its manual page agree: --version prints "NAME VERSION", and the page describes
# exactly the commands and options that --help lists.
#   manual-test.sh PROGRAM PAGE NAME VERSION
set -euo pipefail
program=$1 page=$2 name=$3 version=$4
source "$(dirname "$0")/help-items.sh"

status=0
printed=$("$program" --version) || { echo "$name --version failed" >&2; status=1; }
if [ "$printed" != "$name $version" ]; then
  echo "$name --version printed '$printed', expected '$name $version'" >&2
  status=1
fi

from_help=$(help_items "$program" | sort)
from_page=$(man_items "$page" | sort)
if [ -z "$from_help" ]; then
  echo "$name --help lists no commands or options" >&2
  status=1
fi
if [ "$from_help" != "$from_page" ]; then
  echo "$name: --help and $(basename "$page") differ (< --help only, > page only):" >&2
  diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]' >&2 || true
  status=1
fi
exit "$status"
