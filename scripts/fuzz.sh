#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (and
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/, runs each
# target for SECONDS (default 60), keeps the inputs that reached new code in
# its corpus, and prints each target's figures. Fails when a target found a
# crash, a hang, a leak or undefined behaviour; the input is left in
# build-fuzz/artifacts/<parser>/.
#
#   scripts/fuzz.sh [SECONDS] [PARSER...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${SMSGW_FUZZ_BUILD_DIR:-$top/build-fuzz}
jobs=${SMSGW_FUZZ_JOBS:-4}  # targets run side by side

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSMSGW_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

parsers=("$@")
if [[ ${#parsers[@]} -eq 0 ]]; then
  for bin in "$build"/fuzz/*_fuzz; do
    name=$(basename "$bin")
    parsers+=("${name%_fuzz}")
  done
fi

run_one() {
  local p=$1 bin=$build/fuzz/$1_fuzz corpus=$top/tests/fuzz/corpus/$1
  local work=$build/work/$p artifacts=$build/artifacts/$p log=$build/logs/$p.log
  rm -rf "$work"
  mkdir -p "$work" "$artifacts" "$corpus" "$(dirname "$log")"
  local status=0
  # New inputs go to the work directory; the corpus is read as seeds.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$corpus" >"$log" 2>&1 || status=$?
  # Only the inputs that add coverage join the corpus.
  "$bin" -merge=1 "$corpus" "$work" >>"$log" 2>&1 || true
  local done_line execs per_second files
  done_line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  files=$(find "$corpus" -type f | wc -l)
  printf '%-20s %s  execs %s  exec/s %s  corpus %s files (%s)  %s\n' "$p" \
    "$([[ $status -eq 0 ]] && echo ok || echo FAILED)" "${execs:-?}" "${per_second:-?}" \
    "$files" "$(du -sh "$corpus" | cut -f1)" \
    "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$done_line" || true)"
  if [[ $status -ne 0 ]]; then
    grep -E 'ERROR|SUMMARY|runtime error|fuzz check failed|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
  return "$status"
}

failed=0
running=0
for p in "${parsers[@]}"; do
  run_one "$p" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done
[[ $failed -eq 0 ]] || { echo "fuzz: a target failed; see build-fuzz/logs and artifacts" >&2; exit 1; }
