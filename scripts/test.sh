#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel; fails
# when a test fails or when no test was found (a build that lost them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
cd "$build"
ctest -j "$(nproc)" --output-on-failure --no-tests=error --timeout 600 "$@"
