#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches one of Debian's source packages of this machine's release and
# unpacks it, with Debian's patches applied:
#
#   bash scripts/debian-source.sh NAME[=VERSION] DEST
#
# DEST is made whole or not at all; a DEST already holding that version is
# kept. The last line of stdout is the version; the rest goes to stderr.
# Sourced, it gives the functions below (scripts/windows/deps.sh uses them).
#
# apt works on a private source list and private state under
# $DEBIAN_SOURCE_CACHE (default ~/.cache/pelmora/debian-sources): apt/ and
# the downloads in sources/. The system's apt configuration stays untouched.

# deb lines of the system's sources (one-line and deb822 formats) as
# "KEY| URI SUITE COMPONENTS".
debian_source_system_deb_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' "$f" | awk '$1 == "deb" {
        opts = ""; line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
        if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
        n = split(line, w, /[ \t]+/); s = ""; for (i = 1; i <= n; i++) if (w[i] != "") s = s " " w[i]
        key = ""; m = split(opts, o, /[ \t]+/)
        for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) key = substr(o[i], 11)
        print key "|" s }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && enabled != "no") {
             nu = split(uris, u, / +/); ns = split(suites, s, / +/)
             for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
               if (u[i] != "" && s[j] != "") print key "| " u[i] " " s[j] " " comps
           }
           types = uris = suites = comps = key = enabled = ""; field = "" }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         /^[ \t]/ { next }   # a continued field (an inline key) is not a file name
         { name = tolower(substr($0, 1, index($0, ":") - 1)); val = substr($0, index($0, ":") + 1)
           gsub(/^[ \t]+|[ \t]+$/, "", val); gsub(/[ \t]+/, " ", val)
           if (name == "types") types = val; else if (name == "uris") uris = val
           else if (name == "suites") suites = val; else if (name == "components") comps = val
           else if (name == "enabled") enabled = tolower(val)
           else if (name == "signed-by" && val ~ /^\//) key = val }
         END { flush() }' "$f"
  done
}

# Writes the private source list (this release, its updates and security
# suites only: no backports, no third parties), sets debian_source_apt (the
# options apt-get takes) and updates the private lists.
debian_source_setup() {
  local cache=${DEBIAN_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/debian-sources}
  local codename key rest uri suite comps src_list kr
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "debian-source: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
  debian_source_dir=$cache/apt
  debian_source_downloads=$cache/sources
  mkdir -p "$debian_source_dir/lists/partial" "$debian_source_dir/cache/archives/partial" "$debian_source_downloads"
  src_list=$debian_source_dir/sources.list.new.$$
  : >"$src_list"
  while IFS='|' read -r key rest; do
    read -r uri suite comps <<<"$rest"
    case $suite in
      "$codename" | "$codename-updates" | "$codename-security" | "$codename/updates") ;;
      *) continue ;;
    esac
    echo "deb-src ${key:+[signed-by=$key] }$uri $suite ${comps:-main}" >>"$src_list"
  done < <(debian_source_system_deb_lines)
  if [ ! -s "$src_list" ]; then
    echo "debian-source: no Debian entry for $codename in the system's sources; using deb.debian.org" >&2
    kr=/usr/share/keyrings/debian-archive-keyring.gpg
    {
      echo "deb-src [signed-by=$kr] http://deb.debian.org/debian $codename main"
      echo "deb-src [signed-by=$kr] http://deb.debian.org/debian $codename-updates main"
      echo "deb-src [signed-by=$kr] http://deb.debian.org/debian-security $codename-security main"
    } >>"$src_list"
  fi
  sort -u "$src_list" -o "$src_list"
  mv "$src_list" "$debian_source_dir/sources.list"

  debian_source_apt=(-o "Dir::Etc::sourcelist=$debian_source_dir/sources.list" -o Dir::Etc::sourceparts=-
                     -o "Dir::State::Lists=$debian_source_dir/lists" -o "Dir::Cache=$debian_source_dir/cache")
  # As root apt would hand the download to _apt, who cannot enter $HOME.
  [ "$(id -u)" = 0 ] && debian_source_apt+=(-o APT::Sandbox::User=root)

  # One update at a time in this state; a list fetched within the hour is kept.
  (
    flock 8
    if [ -n "$(find "$debian_source_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -60 -print -quit)" ] &&
       cmp -s "$debian_source_dir/sources.list" "$debian_source_dir/sources.list.updated"; then
      exit 0
    fi
    if apt-get "${debian_source_apt[@]}" update -q >"$debian_source_dir/update.log" 2>&1; then
      cp "$debian_source_dir/sources.list" "$debian_source_dir/sources.list.updated"
    else
      tail -n 20 "$debian_source_dir/update.log" >&2
      echo "debian-source: apt-get update of the private source list failed; using the lists fetched before" >&2
    fi
  ) 8>"$debian_source_dir/.lock"
}

# "PACKAGE VERSION DSC-URL" of each source package named (NAME or NAME=VERSION).
debian_source_resolve() {
  apt-get "${debian_source_apt[@]}" source --download-only --print-uris "$@" 2>"$debian_source_dir/resolve.log" |
    sed -n "s/^'\([^']*\.dsc\)' \([^_ ]*\)_\([^ ]*\)\.dsc .*/\2 \3 \1/p"
}

# Downloads PACKAGE at VERSION and unpacks it into DEST (which must not exist).
debian_source_unpack() {
  local pkg=$1 version=$2 dest=$3
  (cd "$debian_source_downloads" && apt-get "${debian_source_apt[@]}" source --download-only "$pkg=$version") >&2 &&
    dpkg-source -x "$debian_source_downloads/${pkg}_${version#*:}.dsc" "$dest" >&2
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  export LC_ALL=C.UTF-8
  [ $# = 2 ] || { echo "usage: $0 NAME[=VERSION] DEST" >&2; exit 2; }
  for tool in apt-get dpkg-source; do
    command -v "$tool" >/dev/null || { echo "debian-source: $tool is missing (packages apt, dpkg-dev)" >&2; exit 1; }
  done
  debian_source_setup
  line=$(debian_source_resolve "$1" | head -n 1)
  if [ -z "$line" ]; then
    cat "$debian_source_dir/resolve.log" >&2
    echo "debian-source: no source package $1 in this release's archive" >&2
    exit 1
  fi
  read -r pkg version _ <<<"$line"
  dest=$2
  if [ -f "$dest/.debian-source" ] && [ "$(cat "$dest/.debian-source")" = "$pkg $version" ]; then
    echo "$version"
    exit 0
  fi
  tmp=$dest.tmp-$$
  trap 'rm -rf "$tmp"' EXIT
  rm -rf "$tmp"
  mkdir -p "$(dirname "$dest")"
  debian_source_unpack "$pkg" "$version" "$tmp" || { echo "debian-source: could not fetch $pkg $version" >&2; exit 1; }
  echo "$pkg $version" >"$tmp/.debian-source"
  rm -rf "$dest"
  mv "$tmp" "$dest"
  echo "$version"
fi
