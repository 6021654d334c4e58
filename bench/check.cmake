# SPDX-License-Identifier: GPL-3.0-or-later
# check of the sample history on every core against one, and over four years.
add_executable(bench_check ${CMAKE_CURRENT_LIST_DIR}/bench_check.cpp)
target_link_libraries(bench_check PRIVATE pelmora_history pelmora_history_samples benchmark::benchmark)
pelmora_warnings(bench_check)
