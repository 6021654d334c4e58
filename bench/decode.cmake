# SPDX-License-Identifier: GPL-3.0-or-later
# Our PNG decode against Qt's on the same bytes.
if(PELMORA_BUILD_GUI)
  add_executable(bench_decode ${CMAKE_CURRENT_LIST_DIR}/bench_decode.cpp)
  target_link_libraries(bench_decode PRIVATE pelmora_reading Qt6::Gui benchmark::benchmark)
  target_compile_definitions(bench_decode PRIVATE
    PELMORA_SAMPLE_PICTURES="${PROJECT_SOURCE_DIR}/tests/data/pictures/eurusd_basic"
    PELMORA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
  pelmora_warnings(bench_decode)
endif()
