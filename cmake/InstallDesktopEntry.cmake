# Run by the install: writes the menu entry with the installed program's full
# path and installs it. Each install writes its own copy first, so two installs
# at once (make install beside cpack) cannot hand each other their entry.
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

string(RANDOM LENGTH 12 scratch_name)
set(scratch "${TARVOLIN_DESKTOP_SCRATCH}/desktop-${scratch_name}")
configure_file("${TARVOLIN_DESKTOP_IN}" "${scratch}/${TARVOLIN_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TARVOLIN_APPLICATIONS_DIR}" TYPE FILE
     FILES "${scratch}/${TARVOLIN_APP_ID}.desktop")
file(REMOVE_RECURSE "${scratch}")
