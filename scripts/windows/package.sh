#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows portable folder, its zip and the installer from a
# Windows build of Pelmora and the prefix of its cross-built libraries:
#   scripts/windows/package.sh BUILD_DIR PREFIX VERSION
# writes BUILD_DIR/Pelmora-VERSION-win64/, BUILD_DIR/Pelmora-VERSION-win64.zip
# and BUILD_DIR/Pelmora-VERSION-win64-setup.exe. PELMORA_SOURCE_URL names
# where the source is (else the build's CMake cache, else a neutral default).
set -euo pipefail

fail() { echo "package.sh: $*" >&2; exit 1; }
[ $# -eq 3 ] || { echo "usage: scripts/windows/package.sh BUILD_DIR PREFIX VERSION" >&2; exit 2; }
build=$(realpath "$1")
prefix=$(realpath "$2")
version=$3
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}([.~+-][0-9A-Za-z.~+-]*)?$ ]] || fail "version '$version' does not start with numbers"
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/packaging/windows
triplet=x86_64-w64-mingw32

# The tools, from Debian, when missing.
missing=()
command -v makensis >/dev/null || missing+=(nsis)
command -v zip >/dev/null || missing+=(zip)
command -v "$triplet-objdump" >/dev/null || missing+=(binutils-mingw-w64-x86-64)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

exes=("$build/src/app/pelmora.exe" "$build/src/cli/pelmora-read.exe" "$build/src/cli/pelmora-history.exe"
      "$build/src/cli/pelmora-record.exe" "$build/src/cli/pelmora-recover.exe")
for exe in "${exes[@]}"; do [ -f "$exe" ] || fail "no $exe: build Pelmora for Windows first"; done
[ -d "$prefix/bin" ] || fail "no $prefix/bin: the prefix of the Windows libraries is missing"
platform=$prefix/plugins/platforms/qwindows.dll
[ -f "$platform" ] || fail "no $platform: Qt's Windows platform plugin is missing"

# The MinGW runtime DLLs of the compiler that built the programs.
runtime_dirs=()
for name in libstdc++-6.dll libwinpthread-1.dll; do
  found=$("$triplet-g++-posix" -print-file-name="$name" 2>/dev/null || true)
  if [ -f "$found" ]; then runtime_dirs+=("$(dirname "$(realpath "$found")")"); fi
done
runtime_dirs+=(/usr/lib/gcc/"$triplet"/*-posix "/usr/$triplet/lib")

name=Pelmora-$version-win64
stage=$build/$name
rm -rf "$stage" "$build/$name.zip" "$build/$name-setup.exe"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses"

cp "${exes[@]}" "$stage/"
cp "$platform" "$stage/platforms/"
# pelmora.exe --help and --version ask for the offscreen platform.
[ ! -f "$prefix/plugins/platforms/qoffscreen.dll" ] || cp "$prefix/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
shopt -s nullglob
styles=("$prefix"/plugins/styles/*.dll)
[ ${#styles[@]} -eq 0 ] || cp "${styles[@]}" "$stage/styles/"
plugins=("$stage"/platforms/*.dll "$stage"/styles/*.dll)

# libcurl and libxlsxwriter are loaded by name when first needed, so no
# import table names them: the prefix lists the names the programs open.
loaded=()
if [ -f "$prefix/dll-names.txt" ]; then
  for key in curl xlsxwriter; do
    dll=$(sed -n "s/^$key=\(.*[^[:space:]]\)[[:space:]]*\$/\1/p" "$prefix/dll-names.txt" | head -n1)
    [ -n "$dll" ] || fail "$prefix/dll-names.txt names no DLL for $key"
    file=$(find "$prefix/bin" -maxdepth 1 -iname "$dll" -print -quit)
    [ -n "$file" ] || fail "$prefix/dll-names.txt names $dll for $key, which $prefix/bin does not hold"
    loaded+=("$file")
  done
else
  loaded=("$prefix"/bin/libcurl*.dll "$prefix"/bin/libxlsxwriter*.dll)
fi
[ ${#loaded[@]} -ge 2 ] || fail "found no libcurl and libxlsxwriter DLLs in $prefix/bin"
# The programs must open the very names shipped: the build wrote them here.
opened=$build/generated/runtime_libraries.h
for file in "${loaded[@]}"; do
  dll=$(basename "$file")
  if [ -f "$opened" ] && ! grep -qiF "\"$dll\"" "$opened"; then
    fail "the programs open $(grep -o '"[^"]*"' "$opened" | tr '\n' ' ')(in $opened), not $dll"
  fi
  cp "$file" "$stage/"
done
shopt -u nullglob

mapfile -t needed < <(bash "$here/needed_dlls.sh" "$prefix/bin" "${runtime_dirs[@]}" -- \
                           "${exes[@]}" "${plugins[@]}" "${loaded[@]}")
for file in "${needed[@]}"; do cp -n "$file" "$stage/"; done
# Debug information and symbol tables only make the download bigger: Windows
# resolves DLLs through their export tables.
find "$stage" -iname '*.exe' -o -iname '*.dll' | while IFS= read -r file; do
  "$triplet-strip" --strip-unneeded "$file"
done

# The plugins sit beside the programs, where Qt looks by default; qt.conf keeps
# Qt from looking in the build machine's prefix compiled into it.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' > "$stage/qt.conf"

cp -r "$repo/examples" "$stage/examples"

crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }

# Where the source is: as the Help menu's site, a build setting.
source_url=${PELMORA_SOURCE_URL:-}
if [ -z "$source_url" ] && [ -f "$build/CMakeCache.txt" ]; then
  source_url=$(sed -n 's/^PELMORA_SOURCE_URL:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n1)
fi
source_url=${source_url:-https://example.invalid/pelmora}
revision=$(git -C "$repo" rev-parse HEAD 2>/dev/null || true)
if [ -n "$revision" ]; then
  revision="commit $revision"
  git -C "$repo" diff --quiet HEAD 2>/dev/null || revision="$revision, with changes not yet committed"
else
  revision="version $version"
fi
sed -e "s|@VERSION@|$version|g" -e "s|@SOURCE_URL@|$source_url|g" -e "s|@SOURCE_REVISION@|$revision|g" \
  "$here/README-Windows.txt.in" > "$build/README-Windows.txt"
crlf "$build/README-Windows.txt" "$stage/README-Windows.txt"
rm "$build/README-Windows.txt"

# Licence texts: the copyright files of the Debian source packages the
# prefix was built from, else those of the same Debian packages installed
# here, with the common licences they point to.
mkdir -p "$stage/licenses/Pelmora"
crlf "$repo/LICENSE" "$stage/licenses/Pelmora/LICENSE.txt"
common=()
licence() {  # FOLDER SOURCE_NAMES DEBIAN_PACKAGES
  local folder=$1 names=$2 packages=$3 n p f dest=$stage/licenses/$1
  mkdir -p "$dest"
  # The copyright file of the very source package the prefix was built from.
  for n in $names; do
    f=$prefix/share/doc/$n/copyright
    if [ -f "$f" ]; then
      crlf "$f" "$dest/copyright.txt"
      mapfile -t -O "${#common[@]}" common < <(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' "$f" || true)
      return
    fi
  done
  for n in $names; do
    if [ -d "$prefix/licenses/$n" ] && [ -n "$(ls -A "$prefix/licenses/$n")" ]; then
      while IFS= read -r -d '' f; do
        local rel=${f#"$prefix/licenses/$n/"}
        mkdir -p "$dest/$(dirname "$rel")"
        case $rel in *.txt) crlf "$f" "$dest/$rel" ;; *) crlf "$f" "$dest/$rel.txt" ;; esac
      done < <(find "$prefix/licenses/$n" -type f -print0)
      return
    fi
  done
  for p in $packages; do
    f=/usr/share/doc/$p/copyright
    if [ -f "$f" ]; then
      crlf "$f" "$dest/copyright.txt"
      mapfile -t -O "${#common[@]}" common < <(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' "$f" || true)
      return
    fi
  done
  fail "no licence text for $folder: neither $prefix/licenses/{$names} nor /usr/share/doc/{$packages}/copyright"
}
licence Qt "qtbase qt6-base qt" "libqt6core6 libqt6core6t64 qt6-base-dev"
licence QCustomPlot "qcustomplot" "libqcustomplot2.1 libqcustomplot-dev"
licence zlib "libz-mingw-w64 zlib" "libz-mingw-w64 zlib1g"
licence libspng "libspng spng" "libspng0 libspng-dev"
licence SQLite "sqlite3 sqlite" "libsqlite3-0 libsqlite3-dev"
licence SQLiteCpp "sqlitecpp" "libsqlitecpp0 libsqlitecpp-dev"
licence libxlsxwriter "libxlsxwriter xlsxwriter" "libxlsxwriter-dev libxlsxwriter8 libxlsxwriter4"
licence libcurl "curl libcurl" "libcurl4-openssl-dev libcurl4t64 libcurl4 libcurl4-gnutls-dev"
licence nlohmann-json "nlohmann-json3 nlohmann-json" "nlohmann-json3-dev"
licence GCC-runtime "gcc-mingw-w64 gcc" "gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-base"
licence MinGW-w64 "mingw-w64" "mingw-w64-common mingw-w64-x86-64-dev"
# Every DLL shipped must be one whose licence is there.
shopt -s nocasematch
while IFS= read -r -d '' file; do
  dll=$(basename "$file")
  case $dll in
    qt6*.dll | q*.dll) owner=Qt ;;
    *qcustomplot*) owner=QCustomPlot ;;
    zlib*.dll | libz-*.dll | libz.dll) owner=zlib ;;
    *spng*) owner=libspng ;;
    *sqlite3*) owner=SQLite ;;
    *sqlitecpp*) owner=SQLiteCpp ;;
    *xlsxwriter*) owner=libxlsxwriter ;;
    *curl*) owner=libcurl ;;
    libzip*) owner=libzip ;;
    libstdc++* | libgcc_s*) owner=GCC-runtime ;;
    libwinpthread*) owner=MinGW-w64 ;;
    *) fail "$dll ships without a known licence: add it to the licences above" ;;
  esac
  if [ $owner = libzip ] && [ ! -d "$stage/licenses/libzip" ]; then
    licence libzip "libzip" "libzip4 libzip4t64 libzip-dev"
  fi
  [ -d "$stage/licenses/$owner" ] || fail "$dll ships without the licence of $owner"
done < <(find "$stage" -iname '*.dll' -print0)
shopt -u nocasematch
if [ ${#common[@]} -gt 0 ]; then
  mkdir -p "$stage/licenses/common-licenses"
  for f in $(printf '%s\n' "${common[@]}" | sort -u); do
    [ -f "$f" ] && crlf "$(realpath "$f")" "$stage/licenses/common-licenses/$(basename "$f").txt"
  done
fi

(cd "$build" && zip -rq9X "$name.zip" "$name")

# The installer: its file lists come from the staged folder, so the
# uninstaller removes exactly what was installed.
nsis=$build/nsis
rm -rf "$nsis"
mkdir -p "$nsis"
: > "$nsis/install.nsh"
: > "$nsis/uninstall.nsh"
while IFS= read -r -d '' dir; do
  rel=${dir#"$stage"}
  win=${rel//\//\\}
  printf 'SetOutPath "$INSTDIR%s"\n' "$win" >> "$nsis/install.nsh"
  while IFS= read -r -d '' file; do
    base=$(basename "$file")
    case $base in *'"'* | *'$'* | *'`'*) fail "file name $base cannot go into the installer" ;; esac
    printf 'File "%s"\n' "$file" >> "$nsis/install.nsh"
    printf 'Delete "$INSTDIR%s\\%s"\n' "$win" "$base" >> "$nsis/uninstall.nsh"
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -type f -print0 | sort -z)
done < <(find "$stage" -type d -print0 | sort -z)
# Folders deepest first; RMDir removes only empty ones.
find "$stage" -mindepth 1 -type d -printf '%P\n' | awk -F/ '{print NF "\t" $0}' | sort -rn | cut -f2- |
  while IFS= read -r rel; do printf 'RMDir "$INSTDIR\\%s"\n' "${rel//\//\\}"; done >> "$nsis/uninstall.nsh"

crlf "$repo/LICENSE" "$nsis/LICENSE.txt"
IFS=. read -r -a numbers <<<"$(sed 's/[^0-9.].*//' <<<"$version")"
while [ ${#numbers[@]} -lt 4 ]; do numbers+=(0); done
vi_version=$(IFS=.; echo "${numbers[*]:0:4}")
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -NOCD \
  "-DVERSION=$version" "-DVI_VERSION=$vi_version" "-DOUTFILE=$build/$name-setup.exe" \
  "-DICON=$here/pelmora.ico" "-DLICENSE_FILE=$nsis/LICENSE.txt" \
  "-DINSTALL_NSH=$nsis/install.nsh" "-DUNINSTALL_NSH=$nsis/uninstall.nsh" "-DSIZE_KB=$size_kb" \
  "$here/pelmora.nsi"

echo "$build/$name.zip"
echo "$build/$name-setup.exe"
