#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a built package as a Debian user meets it: lintian finds no error
# and no warning, and the programs, the desktop entry and the metadata
# unpacked from it work. Installs nothing.
#   packaging/check_package.sh PACKAGE.deb BUILD_DIR
set -euo pipefail
deb=$(realpath "$1")
build=$(realpath "$2")

fail() { echo "check_package: $*" >&2; exit 1; }

# The copyright file points to Debian's copy of the licence instead of
# holding LICENSE: right only while the two are the same text.
cmp -s "$(dirname "$0")/../LICENSE" /usr/share/common-licenses/GPL-3 ||
  fail "LICENSE is not /usr/share/common-licenses/GPL-3: packaging/copyright.in must say what it is"

version=$(dpkg-deb -f "$deb" Version)
# The programs name the upstream version; the package adds its revision and release.
upstream=${version%%-*}
[ "$(basename "$deb")" = "pelmora_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named pelmora_${version}_<arch>.deb"

lintian --fail-on error,warning --display-level '>=warning' "$deb" ||
  fail "lintian reports the errors or warnings above"

# Built for this release, and says so in its version.
. /etc/os-release
if [ "${ID:-}" = debian ]; then
  [[ $version == *"~deb${VERSION_ID}u"* ]] || fail "version $version does not name Debian $VERSION_ID"
fi

# Libraries loaded when first needed are not found in the programs: the
# package must depend on the packages holding the sonames the build opens,
# and on the font the window is laid out for.
depends=$(dpkg-deb -f "$deb" Depends)
needed=(fonts-liberation)
for soname in $(sed -n 's/^#define PELMORA_[A-Z]*_SONAME "\(.*\)"$/\1/p' "$build/generated/runtime_libraries.h"); do
  owner=$(dpkg-query -S "*/$soname" 2>/dev/null | head -n1 | sed 's/[:,].*//') ||
    fail "no installed package holds $soname"
  [ -n "$owner" ] || fail "no installed package holds $soname"
  needed+=("$owner")
done
[ ${#needed[@]} -ge 3 ] || fail "$build/generated/runtime_libraries.h names no library"
for p in "${needed[@]}"; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p: $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr

for f in bin/pelmora bin/pelmora-read bin/pelmora-history \
         share/man/man1/pelmora.1.gz share/man/man1/pelmora-read.1.gz share/man/man1/pelmora-history.1.gz \
         share/doc/pelmora/copyright share/doc/pelmora/changelog.Debian.gz; do
  [ -f "$usr/$f" ] || fail "the package has no /usr/$f"
done

# The recording service starts the program the package installs.
grep -qx 'ExecStart=/usr/bin/pelmora-history record' "$usr/lib/systemd/user/pelmora-record.service" ||
  fail "the packaged pelmora-record.service does not start /usr/bin/pelmora-history"
[ -f "$usr/lib/systemd/user/pelmora-record.timer" ] || fail "the package has no pelmora-record.timer"

for p in pelmora-read pelmora-history; do
  [ "$("$usr/bin/$p" --version)" = "$p $upstream" ] || fail "$p --version does not say $upstream"
done
mkdir -m 700 "$work/runtime"
[ "$(QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" "$usr/bin/pelmora" --version)" = "pelmora $upstream" ] ||
  fail "pelmora --version does not say $upstream"

# The packaged reader reads the packaged example as the tested build does,
# and its snapshot lists through the packaged pelmora-history.
examples=$usr/share/doc/pelmora/examples/resources/trastats
pair=("$examples/posentryprice_EUR_USD.png" "$examples/orders_EUR_USD.png")
"$usr/bin/pelmora-read" --pair EUR/USD --store "$work/history.sqlite" "${pair[@]}" > "$work/packaged.json"
"$build/src/cli/pelmora-read" --pair EUR/USD --store "$work/built.sqlite" "${pair[@]}" > "$work/built.json"
grep -q '"EUR/USD"' "$work/packaged.json" || fail "the packaged pelmora-read did not read EUR/USD"
cmp -s "$work/packaged.json" "$work/built.json" || fail "the packaged and the built pelmora-read disagree"
"$usr/bin/pelmora-history" --db "$work/history.sqlite" list > "$work/list.json"
[ "$(wc -l < "$work/list.json")" -eq 1 ] && grep -q '"EUR/USD"' "$work/list.json" ||
  fail "the packaged pelmora-history does not list the stored snapshot"

# salvage finds the packaged recovery helper from where the program lies and
# runs it on a history cut short by its last page.
[ -x "$usr/libexec/pelmora/pelmora-recover" ] || fail "the package has no /usr/libexec/pelmora/pelmora-recover"
size=$(stat -c %s "$work/history.sqlite")
head -c $(( size - 4096 )) "$work/history.sqlite" > "$work/cut.sqlite"
"$usr/bin/pelmora-history" --db "$work/cut.sqlite" salvage "$work/saved.sqlite" > "$work/salvage.txt" ||
  fail "the packaged pelmora-history salvage did not run the packaged pelmora-recover: $(cat "$work/salvage.txt")"

desktop=$(find "$usr/share/applications" -name '*.desktop')
metainfo=$(find "$usr/share/metainfo" -name '*.metainfo.xml')
[ -n "$desktop" ] && [ -n "$metainfo" ] || fail "no desktop entry or no metainfo in the package"
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
! grep -qE '^[EW]: ' <<<"$out" || fail "appstreamcli: $out"

echo "check_package: $(basename "$deb") passed"
