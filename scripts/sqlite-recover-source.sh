#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What pelmora-recover is built from: SQLite's amalgamation made natively
# (tclsh) from an unpacked sqlite3 source tree, and its recover extension.
#
#   bash scripts/sqlite-recover-source.sh SQLITE_SOURCE_TREE OUT
#
# OUT gets sqlite3.c, sqlite3.h, sqlite3ext.h, sqlite3recover.c,
# sqlite3recover.h and dbdata.c, made whole or not at all.
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
command -v tclsh >/dev/null || { echo "sqlite-recover-source: tclsh is missing (package tcl)" >&2; exit 1; }
tmp=$out.tmp-$$
trap 'rm -rf "$tmp"' EXIT
rm -rf "$tmp"
mkdir -p "$tmp/build"
(cd "$tmp/build" && "$src/configure" --disable-tcl --disable-readline --disable-editline &&
  make -j"$(nproc 2>/dev/null || echo 2)" sqlite3.c) >"$tmp/build.log" 2>&1 ||
  { tail -n 30 "$tmp/build.log" >&2; echo "sqlite-recover-source: making sqlite3.c failed" >&2; exit 1; }
cp "$tmp/build/sqlite3.c" "$tmp/build/sqlite3.h" "$tmp/build/sqlite3ext.h" \
   "$src/ext/recover/sqlite3recover.c" "$src/ext/recover/sqlite3recover.h" "$src/ext/recover/dbdata.c" "$tmp/"
[ -f "$src/.debian-source" ] && cp "$src/.debian-source" "$tmp/"
rm -rf "$tmp/build" "$tmp/build.log" "$out"
mv "$tmp" "$out"
