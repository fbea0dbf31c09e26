# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the install: the menu entry's text, with the installed program's
# full path, for cmake/InstallFiles.cmake to place. Nothing is written to the
# build folder, so a user may install from a tree they cannot write.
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
file(READ "${TARVOLIN_DESKTOP_IN}" template)
string(CONFIGURE "${template}" TARVOLIN_DESKTOP_ENTRY_TEXT @ONLY)
