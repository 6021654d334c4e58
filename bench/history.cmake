# SPDX-License-Identifier: GPL-3.0-or-later
# Storing a snapshot against reading its pair; the History window on 100,000
# and 1,000,000 snapshots (with and without fired alerts, and its jumps to the
# oldest and the middle) and the list of 100,000.
if(PELMORA_BUILD_GUI)
  add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/bench_history.cpp)
  target_link_libraries(bench_history PRIVATE pelmora_app pelmora_cli SQLiteCpp benchmark::benchmark)
  target_compile_definitions(bench_history PRIVATE
    PELMORA_SAMPLE_PICTURES="${PROJECT_SOURCE_DIR}/tests/data/pictures/eurusd_basic")
  pelmora_warnings(bench_history)
endif()
