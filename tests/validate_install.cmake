# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and validates the installed desktop
# entry and AppStream metadata, as a distribution's checks would.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -P validate_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed")
endif()
include(GNUInstallDirs)
set(share ${PREFIX}/${CMAKE_INSTALL_DATADIR})
set(man1 ${PREFIX}/${CMAKE_INSTALL_MANDIR}/man1)
foreach(f ${PREFIX}/${CMAKE_INSTALL_BINDIR}/pelmora ${PREFIX}/${CMAKE_INSTALL_BINDIR}/pelmora-read
          ${PREFIX}/${CMAKE_INSTALL_BINDIR}/pelmora-history
          ${man1}/pelmora.1.gz ${man1}/pelmora-read.1.gz ${man1}/pelmora-history.1.gz
          ${share}/icons/hicolor/scalable/apps/${APP_ID}.svg)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(check "desktop-file-validate;${share}/applications/${APP_ID}.desktop"
              "appstreamcli;validate;--no-net;${share}/metainfo/${APP_ID}.metainfo.xml")
  execute_process(COMMAND ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # Warnings fail too: "error:"/"warning:" from the first, "E:"/"W:" from the second.
  if(NOT rc EQUAL 0 OR out MATCHES "(error|warning):" OR out MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "${check}:\n${out}")
  endif()
  message(STATUS "${check}: ${out}")
endforeach()
file(REMOVE_RECURSE ${PREFIX})
