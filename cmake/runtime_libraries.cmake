# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries the programs load by name when first needed (dlopen):
# libcurl for the download, libxlsxwriter for the workbook export. The build
# finds them as it finds any library; the name the programs open (the
# soname) and the Debian package that holds them are read from the files
# found, since Debian releases differ in both (libxlsxwriter.so.4 in
# libxlsxwriter4, libxlsxwriter.so.8 in libxlsxwriter8; libcurl4 became
# libcurl4t64).
#
# Sets PELMORA_CURL_LIBRARY, PELMORA_XLSXWRITER_LIBRARY (the files found),
# PELMORA_CURL_SONAME, PELMORA_XLSXWRITER_SONAME, the header-only targets
# pelmora_curl_headers and pelmora_xlsxwriter_headers, and the function
# pelmora_debian_dependency().

# libxlsxwriter: by pkg-config where the release ships its .pc file, else
# the library and its header where the compiler looks.
pkg_check_modules(XLSXWRITER QUIET xlsxwriter)
if(XLSXWRITER_FOUND)
  find_library(PELMORA_XLSXWRITER_LIBRARY NAMES xlsxwriter HINTS ${XLSXWRITER_LIBRARY_DIRS} NO_CACHE)
  find_path(PELMORA_XLSXWRITER_INCLUDE_DIR xlsxwriter.h HINTS ${XLSXWRITER_INCLUDE_DIRS} NO_CACHE)
else()
  find_library(PELMORA_XLSXWRITER_LIBRARY NAMES xlsxwriter NO_CACHE)
  find_path(PELMORA_XLSXWRITER_INCLUDE_DIR xlsxwriter.h NO_CACHE)
endif()
if(NOT PELMORA_XLSXWRITER_LIBRARY OR NOT PELMORA_XLSXWRITER_INCLUDE_DIR)
  message(FATAL_ERROR "libxlsxwriter not found (library: ${PELMORA_XLSXWRITER_LIBRARY}, "
                      "header xlsxwriter.h: ${PELMORA_XLSXWRITER_INCLUDE_DIR}); on Debian: libxlsxwriter-dev")
endif()

find_package(CURL REQUIRED)
find_library(PELMORA_CURL_LIBRARY NAMES curl HINTS ${CURL_LIBRARY_DIRS} NO_CACHE)
if(NOT PELMORA_CURL_LIBRARY)
  message(FATAL_ERROR "libcurl found by CMake but no libcurl.so to read its soname from")
endif()

# Only the headers: the programs link neither library.
add_library(pelmora_xlsxwriter_headers INTERFACE)
target_include_directories(pelmora_xlsxwriter_headers INTERFACE ${PELMORA_XLSXWRITER_INCLUDE_DIR})
add_library(pelmora_curl_headers INTERFACE)
target_include_directories(pelmora_curl_headers INTERFACE
                           $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)

# The soname written in a shared library (objdump -p), the name dlopen
# must be given for the library's ABI, whatever the file is called.
function(pelmora_soname library out)
  file(REAL_PATH "${library}" file)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT dump MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\r\n]+)")
    message(FATAL_ERROR "cannot read the soname of ${file} with ${CMAKE_OBJDUMP} -p")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Windows: the DLL an import library names (dlltool --identify), the name
# LoadLibrary is given.
function(pelmora_dll_name library out)
  find_program(PELMORA_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool x86_64-w64-mingw32-dlltool dlltool)
  execute_process(COMMAND "${PELMORA_DLLTOOL}" --identify "${library}" OUTPUT_VARIABLE dll
                  RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT dll MATCHES "\\.dll$")
    message(FATAL_ERROR "cannot tell the DLL of ${library} with ${PELMORA_DLLTOOL} --identify")
  endif()
  set(${out} "${dll}" PARENT_SCOPE)
endfunction()

if(WIN32)
  pelmora_dll_name("${PELMORA_XLSXWRITER_LIBRARY}" PELMORA_XLSXWRITER_SONAME)
  pelmora_dll_name("${PELMORA_CURL_LIBRARY}" PELMORA_CURL_SONAME)
else()
  pelmora_soname("${PELMORA_XLSXWRITER_LIBRARY}" PELMORA_XLSXWRITER_SONAME)
  pelmora_soname("${PELMORA_CURL_LIBRARY}" PELMORA_CURL_SONAME)
endif()
message(STATUS "Loaded when first needed: ${PELMORA_CURL_SONAME} (${PELMORA_CURL_LIBRARY}), "
               "${PELMORA_XLSXWRITER_SONAME} (${PELMORA_XLSXWRITER_LIBRARY})")

# The dependency a Debian package needs for a library it loads: the package
# holding the library's file (dpkg-query -S) with the version that package's
# shlibs entry asks of programs linked to it, as dpkg-shlibdeps would write
# for a linked program. Empty where dpkg knows no package holding it.
function(pelmora_debian_dependency library out)
  set(${out} "" PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    return()
  endif()
  file(REAL_PATH "${library}" file)
  pelmora_soname("${library}" soname)
  execute_process(COMMAND "${DPKG_QUERY}" -S "${file}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  # "libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"
  if(failed OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(qualified "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(dependency "${package}")
  # An shlibs line is "NAME MAJOR DEPENDENCY" for the soname NAME.so.MAJOR.
  if(soname MATCHES "^lib(.+)\\.so\\.([^.]+)$")
    set(name "${CMAKE_MATCH_1}")
    set(major "${CMAKE_MATCH_2}")
    execute_process(COMMAND "${DPKG_QUERY}" --control-show "${qualified}" shlibs
                    OUTPUT_VARIABLE shlibs RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      string(REPLACE "\n" ";" lines "${shlibs}")
      foreach(line IN LISTS lines)
        if(line MATCHES "^lib${name}[ \t]+${major}[ \t]+(.+)$")
          string(STRIP "${CMAKE_MATCH_1}" dependency)
          break()
        endif()
      endforeach()
    endif()
  endif()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()
