# SPDX-License-Identifier: GPL-3.0-or-later
# The whole reading of a picture pair against decoding its two PNGs alone.
add_executable(bench_reading ${CMAKE_CURRENT_LIST_DIR}/bench_reading.cpp)
target_link_libraries(bench_reading PRIVATE pelmora_reading benchmark::benchmark)
target_compile_definitions(bench_reading PRIVATE
  PELMORA_SAMPLE_PICTURES="${PROJECT_SOURCE_DIR}/tests/data/pictures/eurusd_basic"
  PELMORA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
pelmora_warnings(bench_reading)
