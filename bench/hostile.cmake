# SPDX-License-Identifier: GPL-3.0-or-later
# What hostile picture files cost through pelmora-read and through the window.
if(PELMORA_BUILD_GUI)
  add_executable(bench_hostile ${CMAKE_CURRENT_LIST_DIR}/bench_hostile.cpp)
  target_link_libraries(bench_hostile PRIVATE pelmora_app pelmora_testpics benchmark::benchmark)
  target_compile_definitions(bench_hostile PRIVATE
    PELMORA_READ_PROGRAM="$<TARGET_FILE:pelmora-read>"
    PELMORA_SAMPLE_PICTURES="${PROJECT_SOURCE_DIR}/tests/data/pictures/eurusd_basic")
  add_dependencies(bench_hostile pelmora-read)
  pelmora_warnings(bench_hostile)
endif()
