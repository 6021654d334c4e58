# SPDX-License-Identifier: GPL-3.0-or-later
# The build finds libxlsxwriter as each Debian release ships it, and reads
# the soname to open from the library found: by pkg-config where there is a
# .pc file (Debian 12: libxlsxwriter.so.4), by the library and its header
# where there is none (Debian 13: libxlsxwriter.so.8). Each case is a
# made-up library under a prefix of its own, with pkg-config looking there
# alone.
#   cmake -DSOURCE_DIR=... -DWORK=... -DCXX=... -P library_lookup.cmake
file(REMOVE_RECURSE ${WORK})
set(failures "")

# case | soname | with a .pc file
set(cases "pc-file|libxlsxwriter.so.4|yes" "no-pc-file|libxlsxwriter.so.8|no")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 soname)
  list(GET row 2 with_pc)
  # With a .pc file, the library and header lie where only the .pc file
  # says; without, under a prefix CMake searches.
  set(prefix ${WORK}/${name}/prefix)
  if(with_pc)
    set(libdir ${prefix}/odd-lib)
    set(includedir ${prefix}/odd-include)
    set(search "")
  else()
    set(libdir ${prefix}/lib)
    set(includedir ${prefix}/include)
    set(search -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  file(MAKE_DIRECTORY ${libdir} ${includedir} ${prefix}/pkgconfig)
  file(WRITE ${WORK}/${name}/empty.cpp "int pelmora_lookup_mark() { return 1; }\n")
  execute_process(COMMAND ${CXX} -shared -fPIC -Wl,-soname,${soname} -o ${libdir}/${soname}.0.0
                          ${WORK}/${name}/empty.cpp RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${CXX} could not make the made-up library")
  endif()
  file(CREATE_LINK ${soname}.0.0 ${libdir}/${soname} SYMBOLIC)
  file(CREATE_LINK ${soname} ${libdir}/libxlsxwriter.so SYMBOLIC)
  file(WRITE ${includedir}/xlsxwriter.h "/* made up */\n")
  if(with_pc)
    file(WRITE ${prefix}/pkgconfig/xlsxwriter.pc
         "libdir=${libdir}\nincludedir=${includedir}\n"
         "Name: xlsxwriter\nDescription: made up\nVersion: 1.0\nLibs: -L\${libdir} -lxlsxwriter\nCflags: -I\${includedir}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/pkgconfig PKG_CONFIG_PATH=
                          ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/platform/lookup -B ${WORK}/${name}/build
                          -DCMAKE_CXX_COMPILER=${CXX} -DPELMORA_SOURCE_DIR=${SOURCE_DIR} ${search}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    list(APPEND failures "${name}: the lookup failed:\n${out}")
    continue()
  endif()
  include(${WORK}/${name}/build/found.cmake)
  file(REAL_PATH ${libdir}/libxlsxwriter.so made_up)
  file(REAL_PATH "${found_library}" found_file)
  file(REAL_PATH "${found_include}" found_include)
  if(NOT found_soname STREQUAL soname)
    list(APPEND failures "${name}: opens '${found_soname}', not ${soname}")
  endif()
  if(NOT found_file STREQUAL made_up)
    list(APPEND failures "${name}: found ${found_library}, not the made-up ${made_up}")
  endif()
  if(NOT found_include STREQUAL includedir)
    list(APPEND failures "${name}: header from '${found_include}', not ${includedir}")
  endif()
  # No Debian package holds a made-up library: no dependency is made up.
  if(found_xlsxwriter_dependency)
    list(APPEND failures "${name}: depends on '${found_xlsxwriter_dependency}' for a library no package holds")
  endif()
  # The machine's own libcurl: its soname, and where dpkg knows it, the
  # package holding it with the version its shlibs entry asks.
  if(NOT found_curl_soname MATCHES "^libcurl(-gnutls|-nss)?\\.so\\.[0-9]+$")
    list(APPEND failures "${name}: libcurl's soname is '${found_curl_soname}'")
  endif()
  find_program(DPKG_QUERY dpkg-query)
  if(DPKG_QUERY AND NOT found_curl_dependency MATCHES "^libcurl[0-9a-z-]* \\(>= [0-9]")
    list(APPEND failures "${name}: libcurl's package dependency is '${found_curl_dependency}'")
  endif()
  message("${name}: ${found_soname} from ${found_library}; libcurl ${found_curl_soname}, ${found_curl_dependency}")
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
