#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (60 s by default) from the
# corpus kept in tests/fuzz/corpus; new inputs that widen coverage land in a scratch copy.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in channel config dat_xml dat_text; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/$target/* "$work/$target/"
  echo "== ${target}_fuzz for $seconds s"
  status=0
  build/fuzz/tests/${target}_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" > "$work/$target.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/$target.log" >&2
    echo "${target}_fuzz failed (status $status)" >&2
    exit 1
  fi
done
