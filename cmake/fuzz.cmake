# SPDX-License-Identifier: GPL-3.0-or-later
# libFuzzer targets (clang only). In a fuzz build every library is built with
# coverage for the fuzzer and with address and undefined-behaviour checks, and
# PELMORA_FUZZING lets the PNG decoder get past checksums, so that mutated
# pictures reach the pixels and the readers. Such a build is for fuzzing only.
#
# `bash scripts/dev.sh test` builds one in build-fuzz and runs each target for
# PELMORA_FUZZ_SECONDS through CTest (label "fuzz"); by hand:
#   CXX=clang++ cmake -B build-fuzz -DPELMORA_BUILD_FUZZ=ON -DPELMORA_BUILD_GUI=OFF -DPELMORA_BUILD_BENCH=OFF
#   cmake --build build-fuzz --target pelmora_fuzz_targets
#   ctest --test-dir build-fuzz -L fuzz
option(PELMORA_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(PELMORA_FUZZ_SECONDS 20 CACHE STRING "How long CTest runs each fuzz target, in seconds")

if(PELMORA_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PELMORA_BUILD_FUZZ needs clang (CXX=clang++)")
  endif()
  set(PELMORA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(-fsanitize=fuzzer-no-link ${PELMORA_SANITIZERS})
  add_compile_definitions(PELMORA_FUZZING)
  add_link_options(${PELMORA_SANITIZERS})
  add_custom_target(pelmora_fuzz_targets)
endif()

# pelmora_fuzz_untraced_comparisons(sources...): sources whose comparisons
# are of pixels, cells and lengths, nothing a fuzzer steers by. They keep
# their edge coverage, but no comparison calls into the fuzzer: those calls
# cost more than the work they watch. Address checks stay.
function(pelmora_fuzz_untraced_comparisons)
  if(PELMORA_BUILD_FUZZ)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()

# pelmora_fuzz_target(NAME SOURCE seeds-folder max-len [DICT file] LIBS libs...)
# Seeds live beside the source; what a run finds goes to the build folder.
function(pelmora_fuzz_target name source seeds max_len)
  if(NOT PELMORA_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "DICT" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(pelmora_fuzz_targets ${name})
  set(_found ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${_found})
  set(_args -max_total_time=${PELMORA_FUZZ_SECONDS} -max_len=${max_len} -rss_limit_mb=1024
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-)
  if(F_DICT)
    list(APPEND _args -dict=${F_DICT})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${_args} ${_found} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
