#!/usr/bin/env bash
# The host side of the Windows captures: the files the Win32 backend's tests wrote under wine
# (capture-*.pcapng, most with the probe's request log beside it as .requests) read with tshark
# and, the logged ones, the dissector: nothing malformed or flagged (a reply that does not answer
# its request is flagged), and the decoded requests equal the probe's log. Every model of
# firmware/models.csv must have its installation there, as capture-win32-<product>.pcapng.
#   bash scripts/check-windows-captures.sh DIRECTORY DISSECTOR
# Exit 77 when tshark is missing; 1 on any difference or when a capture is missing.
set -euo pipefail
dir=$1
dissector=$2
command -v tshark >/dev/null || { echo "check-windows-captures: tshark is not installed" >&2; exit 77; }
shopt -s nullglob
captures=("$dir"/capture-*.pcapng)
[ ${#captures[@]} -gt 0 ] || { echo "check-windows-captures: no capture in $dir" >&2; exit 1; }
failed=0
models=$(dirname "$0")/../firmware/models.csv
for product in $(grep -v '^#' "$models" | tail -n +2 | cut -d, -f3); do
  if [ ! -f "$dir/capture-win32-$product.pcapng" ] || [ ! -f "$dir/capture-win32-$product.requests" ]; then
    echo "check-windows-captures: no capture of product $product's installation in $dir" >&2
    failed=1
  fi
done
for capture in "${captures[@]}"; do
  name=$(basename "$capture")
  # A loader session (one with the probe's log) is read with the dissector, which flags a reply
  # that does not answer its request; other transfers would be bytes without a request to it.
  script=()
  [ -f "${capture%.pcapng}.requests" ] && script=(-X lua_script:"$dissector")
  # A packet's own comment (where a probe came back at another path) shows as an expert note of
  # severity "Comment": no complaint.
  flagged=$(tshark "${script[@]}" -r "$capture" -Y '_ws.malformed || _ws.expert.severity > 0x00100000' 2>/dev/null ||
    echo "tshark could not read it")
  decoded=$(tshark -X lua_script:"$dissector" -r "$capture" -Y quorvex.request -T fields -E occurrence=a \
    -E aggregator=/ -e quorvex.tag -e quorvex.address -e quorvex.length 2>/dev/null |
    awk -F'\t' '{ n = split($1, t, "/"); split($2, a, "/"); split($3, l, "/");
                  for (i = 1; i <= n; i++) printf "%s\t%s\t%s\n", t[i], a[i], l[i] }')
  if [ ! -f "${capture%.pcapng}.requests" ]; then
    # A capture of transfers that are no loader requests: read whole, nothing flagged.
    if [ -n "$flagged" ]; then
      echo "check-windows-captures: $name: $flagged" >&2
      failed=1
    else
      echo "check-windows-captures: $name: read, nothing flagged"
    fi
    continue
  fi
  logged=$(tr -d '\r' <"${capture%.pcapng}.requests")
  if [ -n "$flagged" ]; then
    echo "check-windows-captures: $name: $(echo "$flagged" | wc -l) packets flagged, the first:" >&2
    echo "$flagged" | head -n 3 >&2
    failed=1
  elif [ "$decoded" != "$logged" ]; then
    echo "check-windows-captures: $name: the decoded requests differ from the probe's log:" >&2
    diff <(echo "$logged") <(echo "$decoded") >&2 || true
    failed=1
  else
    echo "check-windows-captures: $name: $(echo "$logged" | wc -l) requests as the probe logged them"
  fi
done
exit $failed
