# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work). The libraries come from the prefix that
# scripts/windows/deps.sh builds:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPELMORA_WINDOWS_PREFIX=$(bash scripts/windows/deps.sh | tail -1) ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELMORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELMORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELMORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELMORA_MINGW_TRIPLET}-windres)

# The prefix may come as a cache variable or from the environment; try_compile
# projects get it passed on.
if(NOT PELMORA_WINDOWS_PREFIX AND DEFINED ENV{PELMORA_WINDOWS_PREFIX})
  set(PELMORA_WINDOWS_PREFIX "$ENV{PELMORA_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${PELMORA_WINDOWS_PREFIX} /usr/${PELMORA_MINGW_TRIPLET})
if(PELMORA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH ${PELMORA_WINDOWS_PREFIX})
endif()
# Programs run on the build machine; libraries, headers and packages are the
# Windows ones only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A cross-built Qt takes moc, uic and rcc from the build machine's Qt of the
# same version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Qt of the build machine, for moc, uic, rcc")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR AND EXISTS /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake
      CACHE PATH "CMake packages of the build machine's Qt")
endif()

# pkg-config sees only the prefix's .pc files, never the build machine's.
if(PELMORA_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${PELMORA_WINDOWS_PREFIX}/lib/pkgconfig:${PELMORA_WINDOWS_PREFIX}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${PELMORA_MINGW_TRIPLET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs run under Wine. Debian's wine64 package puts no wine64 on PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  foreach(wine /usr/lib/wine/wine64 /usr/lib/wine/wine)
    if(EXISTS ${wine})
      set(CMAKE_CROSSCOMPILING_EMULATOR ${wine})
      break()
    endif()
  endforeach()
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(PELMORA_WINE NAMES wine64 wine NO_CMAKE_FIND_ROOT_PATH)
    if(PELMORA_WINE)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMORA_WINE})
    endif()
  endif()
endif()
