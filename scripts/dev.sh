#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up, build, run and test Pelmora on Debian 12.
#   scripts/dev.sh run    install what is missing, build, start the program
#   scripts/dev.sh test   install what is missing, build, run every test
#   scripts/dev.sh bench  install what is missing, build, run the benchmarks
#   scripts/dev.sh build  install what is missing, build
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config zlib1g-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev libqcustomplot-dev
  libspng-dev nlohmann-json3-dev
  libcurl4-openssl-dev libxlsxwriter-dev libcpp-httplib-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core xdg-utils tzdata
)
BUILD_DIR=${PELMORA_BUILD_DIR:-build}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

case "${1:-}" in
  run)
    install_missing
    build
    exec "$BUILD_DIR/src/app/pelmora"
    ;;
  test)
    install_missing
    build
    export QT_QPA_PLATFORM=offscreen
    cd "$BUILD_DIR"
    ctest --output-on-failure -j"$(nproc)" --timeout 300
    ;;
  bench)
    install_missing
    build
    export QT_QPA_PLATFORM=offscreen
    for b in "$BUILD_DIR"/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  build)
    install_missing
    build
    ;;
  *)
    echo "usage: $0 run|test|bench|build" >&2
    exit 2
    ;;
esac
