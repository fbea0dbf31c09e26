# SPDX-License-Identifier: GPL-3.0-or-later
# The install's first step, before it writes anything: as root it goes on
# only where nobody but root could change the prefix, a folder above it or a
# folder the files go to (links resolved; a sticky folder of root's, as
# /tmp, counts only above the prefix), and only under a umask that keeps
# others from writing what it makes; tarvolin-install-tool says why not in
# one line. The rule the helper's capability goes by
# (platform/linux/trust/trusted_file.h), for the whole install. Others
# install where they can write: nothing to check.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folders "")
foreach(folder IN LISTS TARVOLIN_INSTALL_FOLDERS)
  list(APPEND folders "${root}/${folder}")
endforeach()
if(NOT EXISTS "${TARVOLIN_INSTALL_TOOL}")
  message(FATAL_ERROR "tarvolin: ${TARVOLIN_INSTALL_TOOL} is not built; build first as yourself: make build-linux")
endif()
execute_process(COMMAND "${TARVOLIN_INSTALL_TOOL}" check-prefix "${root}" ${folders} RESULT_VARIABLE refused)
if(refused)
  message(FATAL_ERROR "the install stopped before it wrote anything")
endif()
