#!/usr/bin/env bash
# Installs what is missing, builds, and boots the simulated appliance under
# demo-root/ in the checkout, then shows what it does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
echo "demo: the shared libraries are built; no daemon of the appliance exists yet to boot."
