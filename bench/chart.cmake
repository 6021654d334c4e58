# SPDX-License-Identifier: GPL-3.0-or-later
# The chart and the window: drawing, replot, GetData, crosshair, export, start-up.
if(PELMORA_BUILD_GUI)
  add_executable(bench_chart ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp)
  target_link_libraries(bench_chart PRIVATE pelmora_app Qt6::Test benchmark::benchmark)
  target_compile_definitions(bench_chart PRIVATE
    PELMORA_BENCH_PICTURES="${CMAKE_CURRENT_LIST_DIR}/../tests/data/pictures/eurusd_basic")
  pelmora_warnings(bench_chart)
endif()
