#!/usr/bin/env bash
# make_root.sh ROOT [BUILD_DIR]
# Builds a whole appliance under ROOT: its directories, every built program
# of BUILD_DIR/bin linked into ROOT/bin (and into ROOT/sbin when listed in
# tests/support/sbin_programs.txt), then every overlay tree of the checkout
# (platform/*/overlay/ and <folder>/overlay/) copied on top with its modes.
# Used by the test harness and by the demo alike. Adds to an existing ROOT.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 1 && -n "$1" ]] || { echo "usage: make_root.sh ROOT [BUILD_DIR]" >&2; exit 2; }
root=$1
build=${2:-${SMSGW_BUILD_DIR:-$top/build}}
[[ -d "$build" ]] || { echo "make_root.sh: no build directory $build" >&2; exit 1; }
mkdir -p "$root"
root=$(cd "$root" && pwd)
build=$(cd "$build" && pwd)

dirs=(bin sbin dev etc tmp
      var/run var/config var/AddressBook var/Jobs var/Inbox var/Outbox
      var/tmp var/log var/xscale)
for d in "${dirs[@]}"; do mkdir -p "$root/$d"; done
chmod 1777 "$root/tmp" "$root/var/tmp"

shopt -s nullglob
for exe in "$build"/bin/*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  ln -sfn "$exe" "$root/bin/$(basename "$exe")"
done

while read -r name _ || [[ -n "$name" ]]; do  # a last line without newline counts
  [[ -z "$name" || "$name" == \#* ]] && continue
  if [[ -x "$build/bin/$name" ]]; then
    ln -sfn "$build/bin/$name" "$root/sbin/$name"
  fi
done < "$top/tests/support/sbin_programs.txt"

# Overlays last, so that a stand-in may take the place of a link; the link
# is removed first so that nothing is ever written through it into the build.
for overlay in "$top"/platform/*/overlay "$top"/*/overlay; do
  [[ -d "$overlay" ]] || continue
  cp -dR --preserve=mode,timestamps --remove-destination "$overlay/." "$root/"
done
