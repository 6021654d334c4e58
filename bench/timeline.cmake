# SPDX-License-Identifier: GPL-3.0-or-later
# The timeline grid of 10,000 snapshots against reading their rows with plain
# SQLite; the Timeline window over them; a hover move.
if(PELMORA_BUILD_GUI)
  add_executable(bench_timeline ${CMAKE_CURRENT_LIST_DIR}/bench_timeline.cpp)
  target_link_libraries(bench_timeline PRIVATE pelmora_app pelmora_history_samples SQLiteCpp benchmark::benchmark)
  pelmora_warnings(bench_timeline)
endif()
