# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the install last: every file but the helper, placed by
# tarvolin-install-tool install-files the way the helper is (install/place.h),
# programs 0755 and data 0644 whatever the umask. TARVOLIN_INSTALL_ENTRIES
# holds four words a file: program or data, the file built, its stripped copy
# (for `cmake --install --strip`) and its path below the prefix; the menu
# entry comes as its text (cmake/InstallDesktopEntry.cmake).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(words "")
list(LENGTH TARVOLIN_INSTALL_ENTRIES count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 4)
  math(EXPR built_at "${at} + 1")
  math(EXPR stripped_at "${at} + 2")
  math(EXPR path_at "${at} + 3")
  list(GET TARVOLIN_INSTALL_ENTRIES ${at} kind)
  list(GET TARVOLIN_INSTALL_ENTRIES ${built_at} source)
  if(CMAKE_INSTALL_DO_STRIP)
    list(GET TARVOLIN_INSTALL_ENTRIES ${stripped_at} source)
  endif()
  list(GET TARVOLIN_INSTALL_ENTRIES ${path_at} path)
  list(APPEND words ${kind} "${source}" "${path}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${path}")
endforeach()
if(DEFINED TARVOLIN_DESKTOP_ENTRY)
  # Its text in one word of its own: it holds semicolons.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${TARVOLIN_DESKTOP_ENTRY}")
  execute_process(COMMAND "${TARVOLIN_INSTALL_TOOL}" install-files "${root}" ${words}
                          text "${TARVOLIN_DESKTOP_ENTRY_TEXT}" "${TARVOLIN_DESKTOP_ENTRY}"
                  RESULT_VARIABLE failed)
else()
  execute_process(COMMAND "${TARVOLIN_INSTALL_TOOL}" install-files "${root}" ${words} RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "the install stopped: not every file is in place")
endif()
