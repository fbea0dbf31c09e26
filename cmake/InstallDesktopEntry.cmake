# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the install: writes the menu entry, with the installed program's full
# path, straight into its place (complete or absent: configure_file writes a
# temporary file and renames it). Nothing is written to the build folder, so a
# user may install from a tree they cannot write.
set(bindir "${TARVOLIN_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(exec "${bindir}/tarvolin")
# The desktop entry format: a path with a reserved character is quoted, and
# inside the quotes ", `, $ and \ take a backslash; \ is then escaped once more
# for the string value itself.
if(exec MATCHES "[^A-Za-z0-9/._+,@%=:-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${exec}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(exec "\"${quoted}\"")
endif()
set(TARVOLIN_EXEC "${exec}")

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARVOLIN_APPLICATIONS_DIR}/${TARVOLIN_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${TARVOLIN_DESKTOP_IN}" "${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
