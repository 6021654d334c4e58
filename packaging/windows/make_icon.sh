#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes packaging/windows/pelmora.ico from desktop/pelmora.svg: the Windows
# programs and the installer carry it. Run again after the SVG changes.
#   packaging/windows/make_icon.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg=$here/../../desktop/pelmora.svg

if ! command -v rsvg-convert >/dev/null || ! command -v icotool >/dev/null; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends librsvg2-bin icoutils
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  pngs+=("$work/$size.png")
done
# The small sizes as bitmaps, which every Windows and NSIS read; 128 and
# 256 as PNG, smaller and read by every Windows since Vista.
icotool -c -o "$work/pelmora.ico" "${pngs[@]:0:5}" -r "${pngs[5]}" -r "${pngs[6]}"
mv "$work/pelmora.ico" "$here/pelmora.ico"
echo "$here/pelmora.ico"
