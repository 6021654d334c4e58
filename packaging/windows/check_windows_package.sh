#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Windows zip and installer as a Windows user meets them, under
# Wine in a new prefix of its own: the unpacked programs read every example
# pair as the Linux build does, byte for byte, and write the same workbook;
# the installer installs silently, the installed reader works, a second
# install replaces the first, and the uninstaller removes all it put there
# and leaves the user's history and settings.
#   packaging/windows/check_windows_package.sh BUILD_DIR VERSION [LINUX_BUILD_DIR]
# LINUX_BUILD_DIR defaults to build/ of this repository.
set -euo pipefail

fail() { echo "check_windows_package: $*" >&2; exit 1; }
say() { echo "check_windows_package: $*"; }
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: check_windows_package.sh BUILD_DIR VERSION [LINUX_BUILD_DIR]" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
version=$2
linux_build=$(realpath "${3:-$repo/build}")
name=Pelmora-$version-win64
zip=$build/$name.zip
setup=$build/$name-setup.exe
linux_read=$linux_build/src/cli/pelmora-read
for f in "$zip" "$setup" "$linux_read"; do [ -f "$f" ] || fail "no $f"; done

wine=
for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
done
[ -n "$wine" ] || fail "no wine64: install Debian's wine64"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || fail "no wineserver beside $wine"
for tool in unzip timeout cmp; do command -v "$tool" >/dev/null || fail "no $tool"; done

work=$(mktemp -d)
export WINEPREFIX=$work/wine
cleanup() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Everything Wine and the programs write stays in the temporary folder: no
# desktop entries from Wine's menu builder, no links into the real home, no
# dialog waiting on a display.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY PELMORA_HISTORY PELMORA_PICTURE_SERVER QT_PLUGIN_PATH QT_QPA_PLATFORM TZ || true

# Every Wine call is bounded: a program waiting on anything fails the check
# instead of hanging it.
w() { local limit=$1; shift; timeout -k 10 "$limit" "$wine" "$@"; }
settle() { timeout -k 10 120 "$wineserver" -w || fail "Wine's programs did not end within 120 s"; }
wtext() { w 60 cmd /c echo "$1" | tr -d '\r'; }  # a Windows variable's value

say "a new Wine prefix"
w 300 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
settle

unpacked=$work/zip
mkdir -p "$unpacked" "$work/out"
unzip -q "$zip" -d "$unpacked"
[ "$(ls -A "$unpacked")" = "$name" ] || fail "$zip does not hold the one folder $name at its top: $(ls -A "$unpacked")"
portable=$unpacked/$name
for f in pelmora.exe pelmora-read.exe pelmora-history.exe pelmora-record.exe pelmora-recover.exe platforms/qwindows.dll README-Windows.txt \
         licenses/Pelmora/LICENSE.txt; do
  [ -f "$portable/$f" ] || fail "the zip has no $name/$f"
done
grep -q $'\r$' "$portable/README-Windows.txt" || fail "README-Windows.txt has no CRLF line ends"
diff -r "$repo/examples" "$portable/examples" >/dev/null || fail "the zip's examples differ from the repository's"

# Each program starts from the unpacked folder alone: every DLL it needs is
# there. pelmora.exe's console text may end lines with CRLF, as Windows does.
say "starting the unpacked programs"
for program in pelmora pelmora-read pelmora-history; do
  if ! (cd "$portable" && w 60 "$program.exe" --version > "$work/version.txt" 2> "$work/version.err"); then
    missing=$(cd "$portable" && WINEDEBUG=err+module w 60 "$program.exe" --version 2>&1 >/dev/null |
              sed -n 's/.*import_dll Library \([^ ]*\) .*not found.*/\1/p' | sort -u | tr '\n' ' ' || true)
    [ -z "$missing" ] || fail "$program.exe does not start from the unpacked folder: it lacks $missing"
    fail "$program.exe --version failed: $(head -c 2000 "$work/version.err")"
  fi
  got=$(cat "$work/version.txt")
  [ "$program" != pelmora ] || got=$(tr -d '\r' <<<"$got")
  [ "$got" = "$program $version" ] || fail "$program.exe --version printed '$got', not '$program $version'"
done

# The window on a virtual X server of its own: its main window shows up,
# titled as on Linux.
say "starting the unpacked window on a virtual X server"
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || fail "Xvfb and xwininfo are needed (xvfb, x11-utils)"
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
display=
for _ in $(seq 100); do
  display=$(timeout 0.1 head -n 1 <&"$display_fd" 2>/dev/null || true)
  [ -n "$display" ] && break
done
[ -n "$display" ] || { kill "$xvfb" 2>/dev/null; fail "Xvfb did not start"; }
# Wine's desktop so far knows no display: it starts anew with this one.
"$wineserver" -k 2>/dev/null || true
settle
(cd "$portable" && DISPLAY=:$display WINEDEBUG=err+all timeout -k 5 90 "$wine" pelmora.exe \
  >"$work/window.log" 2>&1) &
window=$!
seen=
for _ in $(seq 120); do
  if DISPLAY=:$display xwininfo -root -tree 2>/dev/null | grep -q "\"Pelmora $version\""; then seen=1; break; fi
  sleep 0.5
done
kill "$window" 2>/dev/null || true
"$wineserver" -k 2>/dev/null || true
wait "$window" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
[ -n "$seen" ] || fail "pelmora.exe showed no window titled \"Pelmora $version\" within 60 s: $(grep -v fixme "$work/window.log" | tail -n 20)"
settle

examples=$repo/examples/resources/trastats
pairs=()
for trades in "$examples"/posentryprice_*.png; do
  p=$(basename "$trades" .png)
  pairs+=("${p#posentryprice_}")
done
[ ${#pairs[@]} -ge 5 ] || fail "found only ${#pairs[@]} example pairs in $examples"

# The unpacked reader, started in its folder with nothing else on the path.
win_read() {  # OUT ERR ARGS...: runs the portable pelmora-read.exe
  local out=$1 err=$2; shift 2
  (cd "$portable" && w 120 pelmora-read.exe "$@" > "$out" 2> "$err")
}
linux_read() { (cd "$work/out" && "$linux_read" "$@"); }

say "reading ${#pairs[@]} example pairs with the unpacked pelmora-read.exe"
for p in "${pairs[@]}"; do
  t=examples\\resources\\trastats\\posentryprice_$p.png
  o=examples\\resources\\trastats\\orders_$p.png
  linux_read --pair "$p" "$examples/posentryprice_$p.png" "$examples/orders_$p.png" > "$work/out/linux_$p.json" ||
    fail "the Linux pelmora-read failed on $p"
  win_read "$work/out/win_$p.json" "$work/out/win_$p.err" --pair "$p" "$t" "$o" ||
    fail "pelmora-read.exe failed on $p (exit $?): $(head -c 2000 "$work/out/win_$p.err")"
  cmp -s "$work/out/linux_$p.json" "$work/out/win_$p.json" || {
    diff <(od -c "$work/out/linux_$p.json") <(od -c "$work/out/win_$p.json") | head -n 20 >&2 || true
    fail "pelmora-read.exe printed other bytes than the Linux build for $p (od -c above: < Linux, > Windows)"
  }
done

# The workbook: the same parts, byte for byte, except for what names the time
# of the run (the sheet name, to the minute, and the created and modified
# times): those must lie between a Linux run before and one after.
sheet_time='[0-9][0-9]-[0-9][0-9]  [0-9][0-9]\.[0-9][0-9]\.[0-9][0-9]'
w3c_time='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'
sheet_names() { grep -o '<sheet name="[^"]*"' "$1/xl/workbook.xml" || true; }
core_times() { grep -o "$w3c_time" "$1/docProps/core.xml" || true; }
normalize() {  # FOLDER: replaces the run's time in every part
  find "$1" -type f -print0 | xargs -0 sed -i -e "s/$sheet_time/TIME/g" -e "s/$w3c_time/TIME/g"
}
# The parts are long one-line XML: each differing part is shown from its
# first differing byte, and how many of its values differ.
show_first_difference() {  # LINUX_DIR WINDOWS_DIR < diff -rq output
  local line part at
  while IFS= read -r line; do
    if [[ $line == "Files "*" differ" ]]; then
      part=${line#"Files $1/"}
      part=${part%% and *}
      at=$(cmp "$1/$part" "$2/$part" | sed -n 's/.* byte \([0-9]*\),.*/\1/p' || true)
      at=${at:-1}
      echo "$part: first difference at byte $at, $(diff <(tr '<' '\n' < "$1/$part") <(tr '<' '\n' < "$2/$part") | grep -c '^<' || true) elements differ"
      echo "  Linux:   ...$(tail -c +"$((at > 40 ? at - 40 : 1))" "$1/$part" | head -c 120)..."
      echo "  Windows: ...$(tail -c +"$((at > 40 ? at - 40 : 1))" "$2/$part" | head -c 120)..."
    else
      echo "$line"
    fi
  done
}
say "writing the workbook of each pair with --xlsx"
for p in "${pairs[@]}"; do
  t=examples\\resources\\trastats\\posentryprice_$p.png
  o=examples\\resources\\trastats\\orders_$p.png
  args=(--pair "$p" "$examples/posentryprice_$p.png" "$examples/orders_$p.png")
  linux_read --xlsx "before_$p.xlsx" "${args[@]}" > /dev/null || fail "the Linux pelmora-read --xlsx failed on $p"
  win_read "$work/out/winx_$p.json" "$work/out/winx_$p.err" --pair "$p" --xlsx "..\\..\\out\\win_$p.xlsx" "$t" "$o" ||
    fail "pelmora-read.exe --xlsx failed on $p: $(head -c 2000 "$work/out/winx_$p.err")"
  linux_read --xlsx "after_$p.xlsx" "${args[@]}" > /dev/null || fail "the Linux pelmora-read --xlsx failed on $p"
  cmp -s "$work/out/winx_$p.json" "$work/out/linux_$p.json" || fail "pelmora-read.exe --xlsx printed other JSON for $p"
  for k in before win after; do
    rm -rf "$work/out/$k"
    unzip -q "$work/out/${k}_$p.xlsx" -d "$work/out/$k" || fail "$k: ${k}_$p.xlsx is no zip"
  done
  win_sheet=$(sheet_names "$work/out/win")
  [ -n "$win_sheet" ] || fail "the Windows workbook of $p names no sheet"
  [ "$win_sheet" = "$(sheet_names "$work/out/before")" ] || [ "$win_sheet" = "$(sheet_names "$work/out/after")" ] ||
    fail "the Windows workbook of $p has the sheet $win_sheet, Linux $(sheet_names "$work/out/before") and $(sheet_names "$work/out/after")"
  for stamp in $(core_times "$work/out/win"); do
    [[ ! $stamp < $(core_times "$work/out/before" | head -n1) ]] && [[ ! $stamp > $(core_times "$work/out/after" | tail -n1) ]] ||
      fail "the Windows workbook of $p was made at $stamp, not between the two Linux runs"
  done
  normalize "$work/out/win"
  normalize "$work/out/before"
  if ! diff -rq "$work/out/before" "$work/out/win" > "$work/out/parts.txt"; then
    show_first_difference "$work/out/before" "$work/out/win" < "$work/out/parts.txt" >&2
    fail "pelmora-read.exe --xlsx wrote another workbook than Linux for $p (above: where the parts differ)"
  fi
done

# The installer, as the user: their history and settings are there before.
localappdata=$(w 60 winepath -u "$(wtext %LOCALAPPDATA%)" | tr -d '\r')
appdata=$(w 60 winepath -u "$(wtext %APPDATA%)" | tr -d '\r')
[ -d "$localappdata" ] && [ -d "$appdata" ] || fail "Wine names no %LOCALAPPDATA% ($localappdata) or %APPDATA% ($appdata)"
mkdir -p "$localappdata/Pelmora" "$appdata/Pelmora"
echo "a history kept" > "$localappdata/Pelmora/history.sqlite"
echo "[server]" > "$appdata/Pelmora/pelmora.conf"
echo "[rules]" > "$appdata/Pelmora/alerts.conf"
instdir=$localappdata/Programs/Pelmora
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Pelmora.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmora'
task="Pelmora recording"

check_installed() {  # WHEN
  [ -d "$instdir" ] || fail "$1: nothing installed in $instdir"
  diff <(cd "$portable" && find . -type f | sort) <(cd "$instdir" && find . -type f ! -path ./uninstall.exe | sort) >&2 ||
    fail "$1: the installed files differ from the zip's (diff above: < zip, > installed)"
  (cd "$portable" && find . -type f -print0) | while IFS= read -r -d '' f; do
    cmp -s "$portable/$f" "$instdir/$f" || fail "$1: the installed $f differs from the zip's"
  done
  [ -f "$instdir/uninstall.exe" ] || fail "$1: no uninstall.exe in $instdir"
  [ -f "$shortcut" ] || fail "$1: no Start-menu shortcut $shortcut"
  local lnk
  lnk=$(tr -d '\000' < "$shortcut")
  grep -qF -- "--data-folder" <<<"$lnk" || fail "$1: the shortcut does not pass --data-folder"
  grep -qiF "pelmora.exe" <<<"$lnk" || fail "$1: the shortcut does not start pelmora.exe"
  grep -qiF 'Pelmora\work' <<<"$lnk" || fail "$1: the shortcut's working folder is not %LOCALAPPDATA%\\Pelmora\\work"
  [ -d "$localappdata/Pelmora/work" ] || fail "$1: no working folder %LOCALAPPDATA%\\Pelmora\\work"
  local reg
  reg=$(w 60 reg query "$key" | tr -d '\r') || fail "$1: no uninstall entry $key"
  local winst
  winst=$(w 60 winepath -w "$instdir" | tr -d '\r')
  for want in "DisplayName REG_SZ Pelmora" "DisplayVersion REG_SZ $version" "Publisher REG_SZ " \
              "DisplayIcon REG_SZ \"$winst\\pelmora.exe\",0" "UninstallString REG_SZ \"$winst\\uninstall.exe\"" \
              "QuietUninstallString REG_SZ \"$winst\\uninstall.exe\" /S" "InstallLocation REG_SZ $winst" \
              "NoModify REG_DWORD 0x1" "NoRepair REG_DWORD 0x1" "EstimatedSize REG_DWORD 0x"; do
    grep -qF -- "$want" <<<"$(sed 's/[[:space:]]\+/ /g; s/^ //' <<<"$reg")" || fail "$1: the uninstall entry has no \"$want\": $reg"
  done
}

say "installing silently with $name-setup.exe /S /RECORD"
w 300 "$setup" /S /RECORD || fail "the silent install failed (exit $?)"
settle
check_installed "after the install"
# Wine keeps each task as a file (its schtasks answers every /Query with 0).
task_file=$WINEPREFIX/drive_c/windows/system32/tasks/$task
task_made=no
if [ -e "$task_file" ]; then
  task_made=yes
else
  say "note: Wine's schtasks makes no task by minutes: the recording task is checked only on Windows"
fi

say "reading with the installed pelmora-read.exe"
p=${pairs[0]}
winread=$(w 60 winepath -w "$instdir/pelmora-read.exe" | tr -d '\r')
wexamples=$(w 60 winepath -w "$instdir/examples/resources/trastats" | tr -d '\r')
(cd "$work/out" && w 120 "$winread" --pair "$p" "$wexamples\\posentryprice_$p.png" "$wexamples\\orders_$p.png" \
   > "$work/out/installed_$p.json" 2> "$work/out/installed_$p.err") ||
  fail "the installed pelmora-read.exe failed: $(head -c 2000 "$work/out/installed_$p.err")"
cmp -s "$work/out/installed_$p.json" "$work/out/linux_$p.json" ||
  fail "the installed pelmora-read.exe printed other bytes than the Linux build for $p"

say "installing again over it"
w 300 "$setup" /S || fail "the second silent install failed (exit $?)"
settle
check_installed "after the second install"

# A file of the user's in the program's folder must stay: the uninstaller
# removes only what it installed.
echo "mine" > "$instdir/notes.txt"
say "uninstalling silently"
w 120 "$instdir/uninstall.exe" /S || fail "the silent uninstall failed (exit $?)"
# It runs on from a copy of itself: wait for it, and for its files to go.
settle
for _ in $(seq 60); do [ -e "$instdir/uninstall.exe" ] || break; sleep 1; done
left=$(cd "$instdir" && find . -mindepth 1 ! -path ./notes.txt | sort)
[ -z "$left" ] || fail "the uninstaller left in $instdir: $left"
[ "$(cat "$instdir/notes.txt")" = mine ] || fail "the uninstaller removed the user's notes.txt in $instdir"
[ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut $shortcut"
if w 60 reg query "$key" >/dev/null 2>&1; then fail "the uninstaller left the registry key $key"; fi
if [ $task_made = yes ] && [ -e "$task_file" ]; then
  fail "the uninstaller left the scheduled task \"$task\""
fi
[ ! -e "$localappdata/Pelmora/work" ] || fail "the uninstaller left the empty working folder"
[ "$(cat "$localappdata/Pelmora/history.sqlite")" = "a history kept" ] || fail "the uninstaller removed or changed the history"
[ "$(cat "$appdata/Pelmora/pelmora.conf")" = "[server]" ] || fail "the uninstaller removed or changed pelmora.conf"
[ "$(cat "$appdata/Pelmora/alerts.conf")" = "[rules]" ] || fail "the uninstaller removed or changed alerts.conf"

say "the zip and the installer of Pelmora $version work under Wine"
