# SPDX-License-Identifier: GPL-3.0-or-later
# The study's calibration on planned histories whose answer is known.
add_executable(bench_study_calibration ${CMAKE_CURRENT_LIST_DIR}/bench_study_calibration.cpp)
target_link_libraries(bench_study_calibration PRIVATE pelmora_planned_history benchmark::benchmark)
pelmora_warnings(bench_study_calibration)
