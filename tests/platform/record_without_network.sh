#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A recording round on a machine without network (a network namespace of
# its own, with no interface up) fails and says that the network is missing.
# Skipped (77) where no such namespace can be made.
#   record_without_network.sh PELMORA_HISTORY
set -uo pipefail
tool=$1
unshare -n true 2>/dev/null || { echo "SKIP: cannot make a network namespace (needs root)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -n env -u http_proxy -u https_proxy -u HTTPS_PROXY -u ALL_PROXY -u all_proxy \
  HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" \
  "$tool" --db "$work/history.sqlite" record --pair EUR/USD --server https://pictures.example.com \
  >"$work/out" 2>"$work/err"
rc=$?
cat "$work/out" "$work/err"
[ $rc -eq 1 ] || { echo "FAIL: exit code $rc, not 1"; exit 1; }
grep -q '"result":"failed"' "$work/out" || { echo "FAIL: the pair's line does not say failed"; exit 1; }
grep -q '^No network: the picture server pictures.example.com cannot be looked up' "$work/err" ||
  { echo "FAIL: the round does not say that there is no network"; exit 1; }
