# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd units pass `systemd-analyze verify`; skipped (the test says SKIP) where
# there is no systemd-analyze.
#   cmake -DUNITS=<folder with the units> -P verify_units.cmake
# A user's service manager has no network targets: a unit waiting for one
# is never started or waits in vain.
foreach(unit pelmora-record.service pelmora-record.timer)
  file(READ ${UNITS}/${unit} text)
  if(text MATCHES "network(-online)?\\.target")
    message(FATAL_ERROR "${unit} names ${CMAKE_MATCH_0}, which a user's service manager does not have")
  endif()
endforeach()
find_program(ANALYZE systemd-analyze)
if(NOT ANALYZE)
  message("SKIP: systemd-analyze is not installed")
  return()
endif()
execute_process(COMMAND ${ANALYZE} verify ${UNITS}/pelmora-record.service ${UNITS}/pelmora-record.timer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT rc EQUAL 0 OR out MATCHES "pelmora-record")
  message(FATAL_ERROR "systemd-analyze verify failed (${rc})")
endif()
