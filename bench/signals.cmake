# SPDX-License-Identifier: GPL-3.0-or-later
# The signals, the study and the alert rules over 100,000 snapshots of one pair.
add_executable(bench_signals ${CMAKE_CURRENT_LIST_DIR}/bench_signals.cpp)
target_link_libraries(bench_signals PRIVATE pelmora_history pelmora_cli benchmark::benchmark)
pelmora_warnings(bench_signals)
