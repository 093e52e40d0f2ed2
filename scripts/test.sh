#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel; then
# builds the same tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in a second build directory and runs every test again there. Fails when a
# test fails, when no test was found (a build that lost them), or when a
# sanitizer reported anything, in a test or in a program a scenario started.
# SMSGW_SANITIZE=0 skips the second pass (a quick local run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
asan_build=${SMSGW_ASAN_BUILD_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
(cd "$build" && ctest -j "$(nproc)" --output-on-failure --no-tests=error --timeout 600 "$@")

[[ ${SMSGW_SANITIZE:-1} == 0 ]] && exit 0

echo "test: the same suite under AddressSanitizer and UndefinedBehaviorSanitizer"
SMSGW_BUILD_DIR=$asan_build "$top/scripts/build.sh" -DSMSGW_SANITIZE=ON
reports=$asan_build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# Every instrumented process, daemons included, writes its report to a file
# of its own there: a daemon's report would otherwise be lost in its
# scenario's root.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
status=0
(cd "$asan_build" && ctest -j "$(nproc)" --output-on-failure --no-tests=error --timeout 900 "$@") ||
  status=$?
# A process killed while LeakSanitizer checks it at its exit (a scenario's
# teardown kills whole process groups, the checker's helper with them)
# leaves only the checker's "fatal error" banner: that is no finding, so it
# is shown and not counted. Every real report names an ERROR or a runtime
# error.
for f in "$reports"/*; do
  [[ -e $f ]] || continue
  if ! grep -q -e 'ERROR:' -e 'runtime error' -e 'WARNING:' "$f" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$f"; then
    echo "test: a leak check that could not run (not counted): $f" >&2
    cat "$f" >&2
    rm -f "$f"
  fi
done
if compgen -G "$reports/*" >/dev/null; then
  echo "test: sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
