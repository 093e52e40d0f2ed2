#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
cd "$build"
ctest -j "$(nproc)" --output-on-failure --timeout 600 "$@"
