#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, ASan and UBSan; build/fuzz) and runs every one
# of them at once for a bounded time, starting from its seeds in fuzz/corpus. Fails when a
# target finds a crash; the input that crashed it is kept in build/fuzz/runs/<target>/.
#   bash scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

cmake --preset fuzz >/dev/null
# Quiet when it builds; the compiler's words when it does not.
if ! out=$(cmake --build --preset fuzz 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi

runs=build/fuzz/runs
rm -rf "$runs"
targets=()
pids=()
for seeds in fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  program="build/fuzz/fuzz/$name"
  [ -x "$program" ] || { echo "fuzz: no program for the seeds of $name" >&2; exit 1; }
  work="$runs/$name"
  mkdir -p "$work/corpus"
  cp "$seeds"* "$work/corpus/"
  # New inputs go to the run's own corpus; the committed seeds stay as they are.
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 &
  targets+=("$name")
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  name="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz: $name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$runs/$name/log" || echo done)"
  else
    failed=1
    echo "fuzz: $name FAILED; its log ends:" >&2
    tail -n 40 "$runs/$name/log" >&2
    ls "$runs/$name" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|fuzz:   input kept: $runs/$name/|" >&2 || true
  fi
done
exit "$failed"
