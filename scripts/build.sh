#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin).
# SMSGW_BUILD_DIR picks another build directory; extra arguments go to the
# configure step (scripts/test.sh passes -DSMSGW_SANITIZE=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
