#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X server of its own (Xvfb, on a display it picks
# free) whose windows openbox frames, as a desktop does. Exits 77 (skipped)
# with the reason where either cannot start.
#   under_window_manager.sh WIDTHxHEIGHT COMMAND...
set -uo pipefail
size=$1
shift
skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "no X server: Xvfb is not installed (package xvfb)"
command -v openbox >/dev/null || skip "no window manager: openbox is not installed (package openbox)"

work=$(mktemp -d)
pids=()
finish() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# Waits up to 10 s for test CONDITION... while process PID lives.
wait_for() {
  local pid=$1
  shift
  for _ in $(seq 100); do
    test "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  test "$@"
}

# -displayfd: the server takes a free display and writes its number once it
# accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "${pids[0]}" -s "$work/display" || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
export DISPLAY=":$(head -n1 "$work/display")"

# openbox runs --startup once it manages the screen. Its settings and cache
# stay in the scratch folder.
XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work openbox --sm-disable --startup "touch $work/managing" \
  >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "${pids[1]}" -e "$work/managing" || skip "openbox did not start on $DISPLAY: $(tail -n 3 "$work/openbox.log" | tr '\n' ' ')"

QT_QPA_PLATFORM=xcb "$@"
