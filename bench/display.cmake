# SPDX-License-Identifier: GPL-3.0-or-later
# On a real X server (`dev.sh bench` runs it under xvfb-run): pointer moves over
# the chart and the program's start-up, each against a bare Qt main window.
if(PELMORA_BUILD_GUI)
  # The baseline program; not named bench_* so that the bench loop leaves it be.
  add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bare_window PRIVATE Qt6::Widgets)
  pelmora_warnings(bare_window)

  pkg_check_modules(BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
  add_executable(bench_display ${CMAKE_CURRENT_LIST_DIR}/bench_display.cpp)
  target_link_libraries(bench_display PRIVATE pelmora_app Qt6::Test PkgConfig::BENCH_XCB benchmark::benchmark)
  target_compile_definitions(bench_display PRIVATE
    PELMORA_BENCH_PICTURES="${CMAKE_CURRENT_LIST_DIR}/../tests/data/pictures/eurusd_basic"
    PELMORA_PROGRAM="$<TARGET_FILE:pelmora>"
    PELMORA_BARE_WINDOW="$<TARGET_FILE:bare_window>")
  add_dependencies(bench_display pelmora bare_window)
  pelmora_warnings(bench_display)
endif()
