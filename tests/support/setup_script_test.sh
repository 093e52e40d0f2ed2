#!/usr/bin/env bash
# setup_script_test.sh SETUP_SH
# Runs scripts/setup.sh against stand-ins for dpkg-query, apt-get, apt-cache
# and id, and checks its exit status and what it says for each way an
# install can go: nothing to do, lists not updatable, an unknown package, a
# failed install, and a good one.
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/scripts"
cp "$setup" "$work/scripts/setup.sh"
# The last line has no newline: it is a package all the same.
printf '# test list\npkg-a\n\npkg-b' >"$work/scripts/packages.txt"

# The stand-ins read their behaviour from files of the work directory:
# installed (one package a line), unknown, update_rc, install_rc, and log
# every apt-get call to calls.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
grep -qx "${!#}" "$FAKE/installed" && printf 'install ok installed' && exit 0
exit 1
EOF
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
grep -qx "${!#}" "$FAKE/unknown" && exit 100
exit 0
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE/calls"
case "$1" in
  update) exit "$(<"$FAKE/update_rc")" ;;
  install)
    rc=$(<"$FAKE/install_rc")
    [[ $rc == 0 ]] && for p in "$@"; do [[ $p == pkg-* ]] && echo "$p" >>"$FAKE/installed"; done
    [[ $rc == 0 || $rc == 1 ]] || rc=0  # 2: claims success, installs nothing
    exit "$rc" ;;
esac
EOF
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*

failures=0
# name | installed | unknown | update_rc | install_rc | exit | text in output
while IFS='|' read -r name installed unknown update_rc install_rc want_rc want_text; do
  [[ -z "$name" ]] && continue
  printf '%s\n' $installed >"$work/installed"
  printf '%s\n' $unknown >"$work/unknown"
  echo "$update_rc" >"$work/update_rc"
  echo "$install_rc" >"$work/install_rc"
  : >"$work/calls"
  out=$(FAKE=$work PATH="$work/bin:$PATH" bash "$work/scripts/setup.sh" 2>&1)
  rc=$?
  if [[ $rc != "$want_rc" || "$out" != *"$want_text"* ]]; then
    echo "FAIL $name: exit $rc (want $want_rc), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
done <<'EOF'
all there, apt-get untouched|pkg-a pkg-b||100|1|0|
lists not updatable|pkg-a||100|0|1|apt-get update failed
unknown package|pkg-a|pkg-b|0|0|1|no such package in the configured Debian sources: pkg-b
install fails||pkg-x|0|1|1|apt-get install failed (see above) for pkg-a pkg-b
install claims success||pkg-x|0|2|1|still not installed after apt-get install: pkg-a pkg-b
installs the missing|pkg-b|pkg-x|0|0|0|setup: installing pkg-a
EOF
exit $((failures > 0))
