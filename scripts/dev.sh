#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up, build, run and test Pelmora on Debian 12 or Debian 13.
#   scripts/dev.sh run    install what is missing, build, start the program
#   scripts/dev.sh test   install what is missing, build, run every test,
#                         build the Debian package and check it, then build
#                         the fuzz targets and run each for a bounded time
#                         (PELMORA_FUZZ_SECONDS, default 20)
#   scripts/dev.sh package  install what is missing, build, make
#                         pelmora_<version>_<arch>.deb in the build folder
#   scripts/dev.sh bench  install what is missing, build, run the benchmarks
#                         (bench_display on an X server of its own, Xvfb)
#   scripts/dev.sh build  install what is missing, build
#   scripts/dev.sh fuzz [SECONDS]  build the fuzz targets and run each for
#                         SECONDS (default 20)
#   scripts/dev.sh packages [RELEASE]  print the Debian packages `test`
#                         installs on this machine, or on Debian RELEASE (12, 13)
#   scripts/dev.sh windows  install what is missing, cross-build the Windows
#                         libraries (cached) and Pelmora, write the zip and
#                         the installer in build-windows/
#   scripts/dev.sh windows-test  the same, then every test under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config zlib1g-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev libqcustomplot-dev libxcb1-dev
  libspng-dev nlohmann-json3-dev
  libcurl4-openssl-dev libxlsxwriter-dev libcpp-httplib-dev libzip-dev
  libsqlitecpp-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core xdg-utils tzdata locales
  clang
  desktop-file-utils appstream
  dpkg-dev file lintian man-db
  xvfb
  tcl
)
# clang: libFuzzer and the sanitizers for the fuzz targets, with the runtime
# of its own version (below); desktop-file-utils and appstream: the install
# test's validators; dpkg-dev and file: the package's dependencies from its
# binaries (dpkg-shlibdeps); lintian and man-db: the package's and the manual
# pages' checks; xvfb: xvfb-run, a display for taking the pictures in docs/,
# and the X server of the placement tests; tcl: tclsh, which makes SQLite's
# amalgamation for pelmora-recover from Debian's sqlite3 source.
# The tests also need openbox, a window manager that frames the placement
# tests' windows, and a session bus with a mock notification service.
TEST_PACKAGES=(openbox dbus python3-dbusmock)
# The benchmarks also need xauth, for xvfb-run's X server of their own.
BENCH_PACKAGES=(xvfb xauth)
# The Windows build: the MinGW-w64 compilers, Wine for its tests, NSIS for
# the installer; scripts/windows/deps.sh installs what the libraries' cross
# build needs itself.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
                  ninja-build wine64 nsis zip unzip x11-utils)
BUILD_DIR=${PELMORA_BUILD_DIR:-build}
WINDOWS_BUILD_DIR=${PELMORA_WINDOWS_BUILD_DIR:-build-windows}
FUZZ_DIR=${PELMORA_FUZZ_DIR:-$BUILD_DIR-fuzz}

# The major version of the clang each Debian release has; its sanitizer
# runtime is the package libclang-rt-MAJOR-dev.
release_clang_major() {
  case "$1" in
    12) echo 14 ;;
    13) echo 19 ;;
    *) return 1 ;;
  esac
}

# This machine's Debian release (VERSION_ID: 12, 13).
this_release() {
  (. /etc/os-release && echo "${VERSION_ID:-unknown}")
}

# The major version of the installed clang, if any.
installed_clang_major() {
  command -v clang >/dev/null || return 1
  clang --version | sed -n '1s/.*clang version \([0-9][0-9]*\)\..*/\1/p' | grep .
}

# Every package `test` needs on Debian RELEASE. On this machine the runtime
# follows the clang installed, should it not be the release's own.
packages_for() {
  local release=$1 major
  if [ "$release" = "$(this_release)" ] && major=$(installed_clang_major); then :
  elif ! major=$(release_clang_major "$release"); then
    echo "scripts/dev.sh knows no clang of Debian $release; the sanitizer runtime follows once clang is installed" >&2
    major=
  fi
  printf '%s\n' "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
  [ -z "$major" ] || echo "libclang-rt-$major-dev"
}

# Installs what a build and the tests need on this machine: the runtime of a
# clang its release is not known for only once clang is there to ask.
install_all() {
  local names
  mapfile -t names < <(packages_for "$(this_release)")
  install_missing "${names[@]}"
  local major
  major=$(installed_clang_major) || { echo "clang is installed but says no version" >&2; exit 1; }
  install_missing "libclang-rt-$major-dev"
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Not root and no sudo: install as root: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  # Through env, because sudo drops the caller's environment: without it a
  # package that asks questions (tzdata) waits for an answer with no terminal.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The tests write files under a decimal-comma locale, as a German desktop
# does; generate it once when the system lacks it.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -i '^de_DE\.utf-\?8$' >/dev/null && return 0
  echo "Generating the de_DE.UTF-8 locale for the tests"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

# SQLite from Debian's sqlite3 source package with its recover extension, for
# pelmora-recover, in the cache folder CMake looks in; kept while the
# archive's version is the same.
RECOVER_SOURCE=${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/sqlite-recover
sqlite_recover_source() {
  local tree=${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/debian-sources/sqlite3 version
  version=$(bash scripts/debian-source.sh sqlite3 "$tree" | tail -n 1) ||
    { echo "Debian's sqlite3 source could not be fetched (above); pelmora-recover cannot be built." >&2; exit 1; }
  [ -f "$RECOVER_SOURCE/.debian-source" ] && [ "$(cat "$RECOVER_SOURCE/.debian-source")" = "sqlite3 $version" ] &&
    [ -f "$RECOVER_SOURCE/sqlite3.c" ] && return 0
  bash scripts/sqlite-recover-source.sh "$tree" "$RECOVER_SOURCE"
}

build() {
  sqlite_recover_source
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# Every test of the build folder. The tests labelled *waiting spend their time
# waiting on a slow loopback server, not computing: they run all at once
# beside the others instead of taking the slots the processors bound.
run_tests() {
  local waiting_log rc=0 waiting
  # Each runner lists its tests when first run; listed once here, so that
  # the two runs below never write the same list at once.
  ctest -N >/dev/null 2>&1 || true
  waiting_log=$(mktemp)
  ctest -L waiting --output-on-failure -j8 --timeout 300 >"$waiting_log" 2>&1 &
  waiting=$!
  ctest -LE waiting --output-on-failure -j"$(nproc)" --timeout 300 || rc=$?
  wait "$waiting" || rc=$?
  echo "--- the waiting tests"
  cat "$waiting_log"
  rm -f "$waiting_log"
  return "$rc"
}

# Makes the package from the build and prints its path.
package() {
  rm -f "$BUILD_DIR"/package/pelmora_*.deb
  (cd "$BUILD_DIR" && cpack --config CPackConfig.cmake >/dev/null)
  local debs=("$BUILD_DIR"/package/pelmora_*.deb)
  [ -f "${debs[0]}" ] || { echo "cpack made no package" >&2; exit 1; }
  echo "${debs[0]}"
}

# Each fuzz target on its seeds for a bounded time; what it finds stays in
# the fuzz build folder.
fuzz() {
  sqlite_recover_source
  CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_BUILD_FUZZ=ON \
    -DPELMORA_BUILD_GUI=OFF -DPELMORA_BUILD_BENCH=OFF -DPELMORA_FUZZ_SECONDS="$1" >/dev/null
  cmake --build "$FUZZ_DIR" --target pelmora_fuzz_targets -j"$(nproc)"
  ctest --test-dir "$FUZZ_DIR" -L fuzz --output-on-failure -j"$(nproc)" --timeout $(( $1 + 120 ))
}

# The version the build gives, for the Windows packages' names.
project_version() {
  sed -n 's/^project(Pelmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# Cross-builds the libraries (or reuses them) and Pelmora for Windows, and
# makes the zip and the installer. Sets WINDOWS_PREFIX.
windows_build() {
  install_missing "${WINDOWS_PACKAGES[@]}"
  local out
  if ! out=$(bash scripts/windows/deps.sh); then
    echo "The Windows libraries could not be built from Debian $(this_release)'s sources (above); no Windows build." >&2
    return 1
  fi
  WINDOWS_PREFIX=$(printf '%s\n' "$out" | tail -1)
  cmake -S . -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPELMORA_WINDOWS_PREFIX="$WINDOWS_PREFIX" \
    -DPELMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$WINDOWS_BUILD_DIR" -j"$(nproc)"
  bash scripts/windows/package.sh "$WINDOWS_BUILD_DIR" "$WINDOWS_PREFIX" "$(project_version)"
}

# Every test of the Windows build under Wine, in a Wine prefix of its own,
# then the zip and the installer as a user meets them.
windows_tests() {
  local wine_prefix rc=0
  wine_prefix=$(realpath "$WINDOWS_BUILD_DIR")/wine
  eval "$(bash scripts/windows/wine-env.sh "$WINDOWS_PREFIX" "$wine_prefix")"
  # Wine now and then fails to start a program at all (the runner "fails"
  # in 0 s with no output); a test that fails is run once more, and only one
  # that fails twice fails the run. Every first failure stays in the log.
  (cd "$WINDOWS_BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2) || rc=$?
  bash packaging/windows/check_windows_package.sh "$WINDOWS_BUILD_DIR" "$(project_version)" "$BUILD_DIR" || rc=$?
  WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  return "$rc"
}

case "${1:-}" in
  run)
    install_missing "${PACKAGES[@]}"
    build
    exec "$BUILD_DIR/src/app/pelmora"
    ;;
  test)
    install_all
    ensure_comma_locale
    build
    export QT_QPA_PLATFORM=offscreen
    (cd "$BUILD_DIR" && run_tests)
    deb=$(package)
    bash packaging/check_package.sh "$deb" "$BUILD_DIR"
    fuzz "${PELMORA_FUZZ_SECONDS:-20}"
    windows_build
    windows_tests
    ;;
  windows)
    windows_build
    ;;
  windows-test)
    install_all
    build
    windows_build
    windows_tests
    ;;
  bench)
    install_missing "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    build
    # Every program runs; a ratio over its goal fails the whole at the end.
    over=0
    for b in "$BUILD_DIR"/bench/bench_*; do
      [ -x "$b" ] || continue
      if [ "$(basename "$b")" = bench_display ]; then
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$b" || over=1
      else
        QT_QPA_PLATFORM=offscreen "$b" || over=1
      fi
    done
    exit $over
    ;;
  build)
    install_missing "${PACKAGES[@]}"
    build
    ;;
  package)
    install_missing "${PACKAGES[@]}"
    build
    package
    ;;
  fuzz)
    install_all
    fuzz "${2:-20}"
    ;;
  packages)
    packages_for "${2:-$(this_release)}"
    ;;
  *)
    echo "usage: $0 run|test|bench|build|package|fuzz [SECONDS]|packages [RELEASE]|windows|windows-test" >&2
    exit 2
    ;;
esac
