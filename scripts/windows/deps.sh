#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Pelmora's third-party libraries for 64-bit Windows (MinGW-w64,
# posix threads) from Debian's own source packages, into a cached prefix:
#
#   prefix=$(bash scripts/windows/deps.sh | tail -1)
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPELMORA_WINDOWS_PREFIX="$prefix"
#
# The prefix is ${PELMORA_WINDOWS_CACHE:-~/.cache/pelmora/windows}/KEY, KEY
# a hash of the source versions, the compiler, this script and the toolchain
# file; a prefix is only ever renamed into place whole. The last line of
# stdout is the prefix; everything else goes to stderr.
# PELMORA_WINDOWS_KEEP_BUILD=1 keeps the build trees of a successful build.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
cache=${PELMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/windows}
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix
jobs=$(nproc 2>/dev/null || echo 2)

# The build machine's flags and search paths must not leak into a cross build.
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_PATH PKG_CONFIG_LIBDIR \
      PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR \
      CMAKE_BUILD_TYPE QMAKESPEC
export LC_ALL=C.UTF-8

say() { echo "deps.sh: $*" >&2; }
die() { say "error: $*"; exit 1; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# 1. Tools from Debian. Installing only what is missing keeps a rerun quick.
tools=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
       binutils-mingw-w64-x86-64 cmake ninja-build pkgconf dpkg-dev xz-utils patch
       perl tcl gcc libc6-dev make qt6-base-dev qt6-base-dev-tools
       ca-certificates debian-archive-keyring)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
# apt-get as root, waiting while another apt or dpkg run holds the locks.
apt_root() {
  local err i
  err=$(mktemp)
  for i in $(seq 1 180); do
    if as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=60 "$@" >&2 2>"$err"; then
      rm -f "$err"
      return 0
    fi
    if ! grep -q -E 'Could not get lock|Unable to acquire|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return 1
    fi
    [ "$i" = 1 ] && say "waiting for another apt or dpkg run to finish"
    sleep 10
  done
  cat "$err" >&2
  rm -f "$err"
  return 1
}
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt_root update || say "apt-get update failed; trying the install with the lists there are"
  apt_root install -y --no-install-recommends "${missing[@]}" || die "could not install ${missing[*]}"
fi
command -v "$cxx" >/dev/null || die "$cxx not found after installing"

# 2. Debian's source packages, through a private source list and private apt
# state (scripts/debian-source.sh): the system's apt configuration stays untouched.
. "$repo/scripts/debian-source.sh"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
DEBIAN_SOURCE_CACHE=$cache debian_source_setup
apt_dir=$debian_source_dir

# The cross-built Qt must be the build machine's Qt, whose moc, rcc and uic
# it uses.
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qt_upstream=${host_qt#*:}
qt_upstream=${qt_upstream%%[-+]*}
sources=(qt6-base qcustomplot libz-mingw-w64 libspng sqlite3 sqlitecpp libxlsxwriter curl
         nlohmann-json3 googletest benchmark cpp-httplib libzip)

# The .dsc files apt-get source would fetch: "package version dsc-url".
resolve() { debian_source_resolve "$@"; }
qt_line=$(resolve "qt6-base=$host_qt" || true)
if [ -z "$qt_line" ]; then
  qt_line=$(resolve qt6-base || true)
  case ${qt_line#* } in
    "$qt_upstream"[-+]*) say "no qt6-base source $host_qt; using ${qt_line% *} (same Qt $qt_upstream)" ;;
    *) die "the source of qt6-base $host_qt (the build machine's Qt) is not in $codename's archive;" \
           "upgrade qt6-base-dev-tools (found: ${qt_line:-nothing})" ;;
  esac
fi
others=$(resolve "${sources[@]:1}") || { cat "$apt_dir/resolve.log" >&2; die "could not resolve the source packages"; }
resolved=$(printf '%s\n%s\n' "$qt_line" "$others")
for s in "${sources[@]}"; do
  grep -q "^$s " <<<"$resolved" || { cat "$apt_dir/resolve.log" >&2; die "no source package $s in $codename's archive"; }
done
version_of() { awk -v p="$1" '$1 == p { print $2 }' <<<"$resolved"; }

# 3. The key of the prefix.
key=$( {
  awk '{ print $1, $2 }' <<<"$resolved"
  "$cxx" --version | head -n 1
  "$cc" --version | head -n 1
  dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 qt6-base-dev-tools cmake
  cat "${BASH_SOURCE[0]}" "$toolchain" "$repo/scripts/debian-source.sh" "$repo/scripts/sqlite-recover-source.sh"
  cat "$here"/*.patch 2>/dev/null || true
} | sha256sum | cut -c1-12)
prefix=$cache/$key

if [ -d "$prefix" ]; then
  echo "Windows libraries: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

# One build at a time in this cache; a second caller waits, then reuses.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "waiting for another deps.sh building in $cache"
  flock 9
fi
if [ -d "$prefix" ]; then
  echo "Windows libraries: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi
# Whatever half-made prefix or build tree is left belongs to a run that died.
for stale in "$cache"/*.tmp-* "$cache"/*.build-*; do
  [ -e "$stale" ] || continue
  say "removing stale $stale"
  rm -rf "$stale"
done

stage=$prefix.tmp-$$
build=$cache/$key.build-$$
mkdir -p "$stage/bin" "$stage/lib/pkgconfig" "$stage/include" "$build"
start=$(date +%s)
say "building the Windows libraries into $prefix (logs in $build)"

current=""
on_exit() {
  local rc=$?
  if [ $rc -ne 0 ]; then
    rm -rf "$stage"
    if [ $rc = 130 ] || [ $rc = 143 ]; then
      say "interrupted; nothing was kept"
      rm -rf "$build"
    elif [ -n "$current" ] && [ -f "$build/$current.log" ]; then
      say "the first errors and the end of $build/$current.log:"
      grep -m 15 -E 'FAILED:|error:|Error|No such file' "$build/$current.log" >&2 || true
      echo ... >&2
      tail -n 40 "$build/$current.log" >&2
      say "error: building $current for Windows failed (exit $rc); the log is $build/$current.log"
    else
      say "error: failed (exit $rc); the build trees are in $build"
    fi
  fi
}
trap on_exit EXIT
# An interrupt must clean up too.
trap 'exit 130' INT
trap 'exit 143' TERM

# run LIB COMMAND...: runs the command with its output in LIB's log.
run() {
  local lib=$1; shift
  current=$lib
  echo "+ $*" >>"$build/$lib.log"
  "$@" >>"$build/$lib.log" 2>&1
}

# Fetches the source and unpacks it, with Debian's patches, into $build/PKG-src.
unpack() {
  local pkg=$1 version
  version=$(version_of "$pkg")
  current=$pkg
  debian_source_unpack "$pkg" "$version" "$build/$pkg-src" >>"$build/$pkg.log" 2>&1
  mkdir -p "$stage/share/doc/$pkg"
  cp "$build/$pkg-src/debian/copyright" "$stage/share/doc/$pkg/copyright"
  echo "$pkg $version" >>"$stage/versions.txt"
}

build_type=Release
cmake_lib() {
  local lib=$1 src=$2; shift 2
  run "$lib" cmake -S "$src" -B "$build/$lib-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELMORA_WINDOWS_PREFIX="$stage" \
    -DCMAKE_BUILD_TYPE=$build_type -DCMAKE_INSTALL_PREFIX="$stage" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_TESTING=OFF "$@"
  run "$lib" cmake --build "$build/$lib-build" --parallel "$jobs"
  run "$lib" cmake --install "$build/$lib-build"
}

step() { say "[$(( $(date +%s) - start )) s] $1 $(version_of "$1")"; }

# zlib: Debian's plain zlib source drops win32/; this one keeps it, and is
# built as Debian builds its zlib1.dll.
step libz-mingw-w64
unpack libz-mingw-w64
zmake=(make -C "$build/libz-mingw-w64-src" -f win32/Makefile.gcc PREFIX="$triplet-" CC="$cc"
       LDFLAGS=-static-libgcc SHARED_MODE=1)
run libz-mingw-w64 "${zmake[@]}" -j"$jobs"
run libz-mingw-w64 "${zmake[@]}" install BINARY_PATH="$stage/bin" INCLUDE_PATH="$stage/include" \
  LIBRARY_PATH="$stage/lib" prefix="$stage"
# The .pc file as zlib's own configure writes it.
zver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$stage/include/zlib.h")
cat >"$stage/lib/pkgconfig/zlib.pc" <<EOF
prefix=$stage
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $zver
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF

# SQLite: its autoconf build does not cross-build; the amalgamation is made
# natively and compiled with MinGW, with the options Debian builds it with.
step sqlite3
unpack sqlite3
# The same amalgamation and the recover extension go into the prefix, for
# Pelmora's own build of pelmora-recover.exe.
run sqlite3 bash "$repo/scripts/sqlite-recover-source.sh" "$build/sqlite3-src" "$build/sqlite3-native"
run sqlite3 mkdir -p "$stage/src"
run sqlite3 cp -r "$build/sqlite3-native" "$stage/src/sqlite-recover"
sqlite_defs=(-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
  -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
  -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
  -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
run sqlite3 "$cc" -O2 -fno-strict-aliasing "${sqlite_defs[@]}" -shared \
  -o "$stage/bin/libsqlite3-0.dll" "$build/sqlite3-native/sqlite3.c" \
  -Wl,--out-implib,"$stage/lib/libsqlite3.dll.a"
run sqlite3 cp "$build/sqlite3-native/sqlite3.h" "$build/sqlite3-native/sqlite3ext.h" "$stage/include/"
sqlite_version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$stage/include/sqlite3.h")
cat >"$stage/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$stage
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $sqlite_version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF

# SQLiteCpp: static, as Debian ships it, on the SQLite above.
step sqlitecpp
unpack sqlitecpp
cmake_lib sqlitecpp "$build/sqlitecpp-src" -DSQLITECPP_INTERNAL_SQLITE=OFF \
  -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF \
  -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_RUN_DOXYGEN=OFF

# libspng: its CMake names the .pc file libspng.pc and puts the DLL in lib/;
# Debian's build (meson) names it spng.pc.
step libspng
unpack libspng
cmake_lib libspng "$build/libspng-src" -DSPNG_SHARED=ON -DSPNG_STATIC=OFF -DBUILD_EXAMPLES=OFF
cat >"$stage/lib/pkgconfig/spng.pc" <<EOF
prefix=$stage
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library
Version: $(version_of libspng | sed 's/-[^-]*$//')
Requires.private: zlib
Libs: -L\${libdir} -lspng
Cflags: -I\${includedir}
EOF

# libzip: for the tests that read workbooks back; Windows' own crypto only.
step libzip
unpack libzip
cmake_lib libzip "$build/libzip-src" -DBUILD_SHARED_LIBS=ON \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# libcurl: Windows' TLS (Schannel) and certificate store, zlib, nothing else.
step curl
unpack curl
cmake_lib curl "$build/curl-src" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=ON \
  -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_ZLIB=ON \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
  -DUSE_LIBRTMP=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DENABLE_MANUAL=OFF -DENABLE_CURL_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF

# libxlsxwriter: its bundled minizip, zlib from the prefix.
step libxlsxwriter
unpack libxlsxwriter
cmake_lib libxlsxwriter "$build/libxlsxwriter-src" -DBUILD_SHARED_LIBS=ON \
  -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF

step nlohmann-json3
unpack nlohmann-json3
cmake_lib nlohmann-json3 "$build/nlohmann-json3-src" -DJSON_BuildTests=OFF -DJSON_Install=ON

# GoogleTest and Google Benchmark: static, as Debian ships them.
step googletest
unpack googletest
cmake_lib googletest "$build/googletest-src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

step benchmark
unpack benchmark
# Debian's patch drops the version lookup in git; it gives the version, as here.
cmake_lib benchmark "$build/benchmark-src" -DGIT_VERSION="$(version_of benchmark | sed 's/-[^-]*$//')" \
  -DBENCHMARK_ENABLE_TESTING=OFF \
  -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
  -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF

# cpp-httplib: header only, plain HTTP (the tests' loopback server), plus the
# cpp-httplib.pc Debian has; Winsock must be linked explicitly with MinGW.
step cpp-httplib
unpack cpp-httplib
cmake_lib cpp-httplib "$build/cpp-httplib-src" -DHTTPLIB_COMPILE=OFF \
  -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
  -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
cat >"$stage/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$stage
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP server and client library (header only, without TLS)
Version: $(version_of cpp-httplib | sed 's/[-+].*$//')
Libs: -lws2_32
Cflags: -I\${includedir}
EOF

# Qt: bundled zlib, png, jpeg, pcre2, harfbuzz and freetype; only the
# modules Pelmora uses. Debian's tarball lacks the wintab headers, hence no
# tablet events. OpenGL goes through INPUT_opengl: FEATURE_opengl=OFF alone
# leaves dynamic GL on, which 6.4's Windows plugin fails to build with.
step qt6-base
unpack qt6-base
multiarch=$(dpkg-architecture -qDEB_BUILD_MULTIARCH)
cmake_lib qt6-base "$build/qt6-base-src" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_printsupport=ON -DFEATURE_testlib=ON \
  -DFEATURE_xmlstream=ON \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_concurrent=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF

# QCustomPlot: Debian's CMake files (QCustomPlotQt6Config.cmake, target
# QCustomPlotQt6::QCustomPlotQt6), as a DLL.
step qcustomplot
unpack qcustomplot
# Users of the DLL must import its symbols (data such as staticMetaObject).
echo 'target_compile_definitions(${LIB_NAME} INTERFACE QCUSTOMPLOT_USE_LIBRARY)' \
  >>"$build/qcustomplot-src/CMakeLists.txt"
cmake_lib qcustomplot "$build/qcustomplot-src" -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=ON

current=""
say "[$(( $(date +%s) - start )) s] checking and moving the prefix into place"
# DLLs belong next to the programs' search path, bin/.
for dll in "$stage"/lib/*.dll; do
  [ -e "$dll" ] && mv "$dll" "$stage/bin/"
done
# The names the DLLs have, as an import library records them: what Pelmora
# loads at run time and what a package must ship.
dll_of() { "$triplet-dlltool" -I "$stage/lib/$1" 2>/dev/null || true; }
{
  echo "curl=$(dll_of libcurl.dll.a)"
  echo "xlsxwriter=$(dll_of libxlsxwriter.dll.a)"
  echo "zlib=$(dll_of libz.dll.a)"
  echo "sqlite3=$(dll_of libsqlite3.dll.a)"
  echo "spng=$(dll_of libspng.dll.a)"
  echo "zip=$(dll_of libzip.dll.a)"
  echo "qcustomplot=$(dll_of libQCustomPlotQt6.dll.a)"
} >"$stage/dll-names.txt"
while IFS='=' read -r lib dll; do
  [ -n "$dll" ] && [ -f "$stage/bin/$dll" ] || die "no DLL for $lib in $stage/bin (dll-names.txt: '$dll')"
done <"$stage/dll-names.txt"
for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6PrintSupport.dll bin/Qt6Test.dll \
         plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
         lib/cmake/Qt6/Qt6Config.cmake lib/cmake/QCustomPlotQt6/QCustomPlotQt6Config.cmake \
         lib/cmake/SQLiteCpp/SQLiteCppConfig.cmake lib/cmake/GTest/GTestConfig.cmake \
         lib/cmake/benchmark/benchmarkConfig.cmake share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake \
         lib/pkgconfig/spng.pc lib/pkgconfig/libzip.pc lib/pkgconfig/zlib.pc include/httplib.h \
         src/sqlite-recover/sqlite3.c src/sqlite-recover/sqlite3recover.c src/sqlite-recover/dbdata.c; do
  [ -e "$stage/$f" ] || die "the prefix lacks $f"
done
# Text files name the staging folder; they must name the final one.
{ grep -rlIF -- "$stage" "$stage" || true; } | while read -r f; do
  sed -i "s|$stage|$prefix|g" "$f"
done
# Binaries keep it (Qt finds its plugins from where its DLLs are).
{ grep -rlaF -- "$stage" "$stage" || true; } | sed 's/^/still names the staging folder: /' >"$build/paths.log"
mkdir -p "$stage/share/pelmora-deps"
cp "$build"/*.log "$stage/share/pelmora-deps/"
mv "$stage" "$prefix"
trap - EXIT
[ "${PELMORA_WINDOWS_KEEP_BUILD:-0}" = 1 ] || rm -rf "$build"
say "built in $(( $(date +%s) - start )) s: $prefix"
echo "$prefix"
