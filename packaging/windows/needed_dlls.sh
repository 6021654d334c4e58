#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the full paths of the DLLs that the given Windows programs and
# plugins need, directly or through each other, as found in the folders
# given, first folder first. A name found in none of them is one of Windows'
# own DLLs (KERNEL32, USER32, ...) and is left out.
#   needed_dlls.sh FOLDER... -- FILE...
set -euo pipefail

objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
folders=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do folders+=("$1"); shift; done
[ "${1:-}" = -- ] || { echo "usage: needed_dlls.sh FOLDER... -- FILE..." >&2; exit 2; }
shift
[ $# -gt 0 ] || { echo "needed_dlls.sh: no file given" >&2; exit 2; }

# Windows matches DLL names without regard to case.
declare -A found=()
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    key=$(basename "$file" | tr '[:upper:]' '[:lower:]')
    [ -n "${found[$key]:-}" ] || found[$key]=$file
  done < <(find "$folder" -maxdepth 1 \( -type f -o -type l \) -iname '*.dll' -print0)
done

declare -A seen=()
queue=("$@")
result=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  [ -f "$file" ] || { echo "needed_dlls.sh: no file $file" >&2; exit 1; }
  dump=$("$objdump" -p "$file") || { echo "needed_dlls.sh: $objdump cannot read $file" >&2; exit 1; }
  while IFS= read -r name; do
    key=$(tr '[:upper:]' '[:lower:]' <<<"$name")
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    path=${found[$key]:-}
    [ -n "$path" ] || continue
    result+=("$path")
    queue+=("$path")
  done < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*\(.*[^[:space:]]\)[[:space:]]*$/\1/p' <<<"$dump")
done
[ ${#result[@]} -eq 0 ] || printf '%s\n' "${result[@]}" | sort
