# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the install once the helper is in place: the prefix and the folders
# the files go to, made 0755 whatever the umask and never through a link.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folders "")
foreach(folder IN LISTS TARVOLIN_INSTALL_FOLDERS)
  list(APPEND folders "${root}/${folder}")
endforeach()
execute_process(COMMAND "${TARVOLIN_INSTALL_TOOL}" make-folders "${root}" ${folders} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the install stopped: its folders are not in place")
endif()
