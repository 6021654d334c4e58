#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packages scripts/dev.sh installs, per Debian release: the names that
# differ between releases, and the ones every release needs for the tests.
#   release_packages.sh SOURCE_DIR
set -euo pipefail
dev=$1/scripts/dev.sh
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# release | names its list must hold | names it must not hold
table=(
  "12|libclang-rt-14-dev|libclang-rt-19-dev"
  "13|libclang-rt-19-dev|libclang-rt-14-dev"
)
common=(libxlsxwriter-dev libcurl4-openssl-dev fonts-liberation fonts-dejavu-core xvfb openbox dbus python3-dbusmock clang)

for row in "${table[@]}"; do
  IFS='|' read -r release wanted unwanted <<<"$row"
  list=$(bash "$dev" packages "$release") || { fail "dev.sh packages $release failed"; continue; }
  for name in $wanted "${common[@]}"; do
    grep -qx "$name" <<<"$list" || fail "Debian $release: no $name in: $(tr '\n' ' ' <<<"$list")"
  done
  for name in $unwanted; do
    ! grep -qx "$name" <<<"$list" || fail "Debian $release: $name is another release's"
  done
done

# A release it does not know: said, and the list still holds the rest.
out=$(bash "$dev" packages 99 2>&1 >/dev/null)
grep -q "Debian 99" <<<"$out" || fail "an unknown release is not named: $out"
# Read whole first: grep -q ends at its match, and the writer's SIGPIPE would
# fail the pipe.
unknown=$(bash "$dev" packages 99 2>/dev/null) || fail "dev.sh packages 99 failed"
grep -qx openbox <<<"$unknown" || fail "an unknown release gets no list"

# On this machine every name is one its archive has (where apt has lists).
if apt-cache policy openbox 2>/dev/null | grep 'Candidate: [0-9]' >/dev/null; then
  while read -r name; do
    apt-cache policy "$name" 2>/dev/null | grep 'Candidate: [0-9]' >/dev/null ||
      fail "this machine's archive has no package $name"
  done < <(bash "$dev" packages)
else
  echo "apt has no package lists here: the names of this release are not looked up"
fi

[ $failed -eq 0 ] && echo "release packages: all rows hold"
exit $failed
