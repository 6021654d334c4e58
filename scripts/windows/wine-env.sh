#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The private Wine prefix the Windows tests run in:
#   eval "$(bash scripts/windows/wine-env.sh LIBS_PREFIX WINEPREFIX_DIR)"
# Makes the prefix when it is missing or half-made, puts into its user
# environment what a Windows program must find there (Wine hands over no
# QT_* variable and its own PATH: without them Qt shows a "no platform
# plugin" box that no one closes), keeps a wineserver running so that the
# test discovery's short timeout is not spent starting one, and prints the
# export lines for the shell that runs ctest.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 LIBS_PREFIX WINEPREFIX_DIR" >&2
    exit 2
fi
libs=$(realpath -m "$1")
prefix=$(realpath -m "$2")
[ -d "$libs/bin" ] || { echo "$0: $libs/bin: no such folder (the Windows libraries' prefix)" >&2; exit 1; }

wine=${PELMORA_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] && [ -x "$wine" ] || { echo "$0: no wine64 (apt-get install wine64)" >&2; exit 1; }
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Wine keeps Windows' file names as the Unix locale writes them: under C a
# name in another script cannot be made at all, as on a fresh CI machine.
export LC_ALL=C.UTF-8
# No window of Wine's own shows up on a display the tests do not own.
unset DISPLAY WAYLAND_DISPLAY

# A Unix path as Windows programs see it: Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Where the cross compiler keeps its runtime DLLs (libstdc++, libgcc,
# winpthread), for the test programs that do not carry them beside them.
runtime_dirs=()
for cxx in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$cxx" >/dev/null; then
        dll=$("$cxx" -print-file-name=libstdc++-6.dll)
        [ -f "$dll" ] && runtime_dirs+=("$(dirname "$(realpath "$dll")")")
        dll=$("$cxx" -print-file-name=libwinpthread-1.dll)
        [ -f "$dll" ] && runtime_dirs+=("$(dirname "$(realpath "$dll")")")
        break
    fi
done
[ -d /usr/x86_64-w64-mingw32/lib ] && runtime_dirs+=(/usr/x86_64-w64-mingw32/lib)
mapfile -t runtime_dirs < <(printf "%s\n" "${runtime_dirs[@]}" | awk "!seen[\$0]++")

path_list=$(windows_path "$libs/bin")
for d in "${runtime_dirs[@]}"; do
    path_list+=";$(windows_path "$d")"
done
plugins=$libs/plugins
[ -d "$plugins" ] || plugins=$(dirname "$(find "$libs" -type d -name platforms -print -quit 2>/dev/null || true)")
[ -d "$plugins" ] || plugins=$libs/plugins

# The settings the prefix was made with: a change (another libraries'
# prefix) writes them again.
settings="QT_QPA_PLATFORM=offscreen
QT_PLUGIN_PATH=$(windows_path "$plugins")
PATH=$path_list"
ready=$prefix/.pelmora-ready

if [ ! -f "$ready" ] || [ "$(cat "$ready")" != "$settings" ]; then
    if [ ! -f "$ready" ]; then
        # Half-made (stopped while Wine set it up): start again.
        "$wineserver" -k 2>/dev/null || true
        rm -rf "$prefix"
        mkdir -p "$prefix"
        "$wine" wineboot --init >/dev/null 2>&1
        "$wineserver" -w
    fi
    reg=$(mktemp --suffix=.reg)
    trap 'rm -f "$reg"' EXIT
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n'
        while IFS='=' read -r name value; do
            value=${value//\\/\\\\}
            printf '"%s"="%s"\r\n' "$name" "$value"
        done <<<"$settings"
        # No "Program Error" dialog waits for a click when a test crashes.
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n'
    } >"$reg"
    # regedit returns once the server holds the values; a server kept
    # running (wineserver -p) never ends, so it is not waited for.
    "$wine" regedit /S "$(windows_path "$reg")" >/dev/null 2>&1
    printf '%s' "$settings" >"$ready"
fi

# A wineserver that stays while the tests come and go. One that runs
# already makes `wineserver -p` fail: it is left as it is.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
# Wine's own services started now, on nothing of the caller's: started by
# the first test instead, they would hold its output open, and ctest would
# wait on them for ever.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

cat <<EOF
export WINEPREFIX='$prefix'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export WINEARCH=win64
export LC_ALL=C.UTF-8
EOF
