#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints the figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
status=0
for bench in "$build"/bench/*; do
  [[ -x "$bench" && -f "$bench" ]] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true "$@" || status=1
done
exit $status
