#!/usr/bin/env bash
# Installs every Debian package of scripts/packages.txt that is missing, and
# does nothing when all are there. Says plainly what failed when the package
# lists cannot be updated, a package is unknown or the install fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "setup: $*" >&2
  exit 1
}

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

missing=()
while read -r pkg || [[ -n "$pkg" ]]; do  # a last line without newline counts
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  installed "$pkg" || missing+=("$pkg")
done < "$here/packages.txt"

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null ||
    fail "missing packages ${missing[*]}: run this as root, or install sudo"
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq ||
  fail "apt-get update failed (see above): cannot install ${missing[*]}"

unknown=()
for pkg in "${missing[@]}"; do
  apt-cache show "$pkg" >/dev/null 2>&1 || unknown+=("$pkg")
done
[[ ${#unknown[@]} -eq 0 ]] ||
  fail "no such package in the configured Debian sources: ${unknown[*]}"

$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
  fail "apt-get install failed (see above) for ${missing[*]}"

left=()
for pkg in "${missing[@]}"; do installed "$pkg" || left+=("$pkg"); done
[[ ${#left[@]} -eq 0 ]] || fail "still not installed after apt-get install: ${left[*]}"
