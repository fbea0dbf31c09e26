# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the install right after its check: puts the helper in place through
# tarvolin-install-tool, which writes it into a temporary file beside it that
# only root can open, gives it TARVOLIN_HELPER_CAPABILITIES there when root
# installs it outside DESTDIR into folders root alone can change from the
# prefix down, takes them off the old helper and renames the new one over it. Root outside DESTDIR gets a helper
# with its capabilities or a stopped install; others get one line saying why
# it has none and the commands that give it, for this prefix where root may
# install there.
set(helper "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARVOLIN_HELPER}")
set(source "${TARVOLIN_HELPER_BUILT}")
if(CMAKE_INSTALL_DO_STRIP)
  set(source "${TARVOLIN_HELPER_STRIPPED}")
endif()
set(staged "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  set(staged --staged "$ENV{DESTDIR}")
endif()

message(STATUS "Installing: ${helper}")
execute_process(COMMAND "${TARVOLIN_INSTALL_TOOL}" install-helper ${staged} --prefix "${CMAKE_INSTALL_PREFIX}"
                        --root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" "${source}" "${helper}"
                RESULT_VARIABLE result)
if(result EQUAL 0)
  message(STATUS "Capability: ${TARVOLIN_HELPER_CAPABILITIES} on ${helper}")
elseif(NOT result EQUAL 3) # 3: in place, without a capability, as the tool's line said
  message(FATAL_ERROR "the install stopped: the helper is not in place")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${helper}")
