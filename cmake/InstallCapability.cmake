# Run by the install after the helper is in place: gives the installed helper,
# and nothing else, cap_sys_ptrace in its permitted set (the helper raises it
# to effective only around a transfer). Where that cannot be done it says so
# in one line, with the command that does it.
set(helper "${TARVOLIN_HELPER}")
if(NOT IS_ABSOLUTE "${helper}")
  set(helper "${CMAKE_INSTALL_PREFIX}/${helper}")
endif()
set(helper "$ENV{DESTDIR}${helper}")
set(by_hand "sudo setcap cap_sys_ptrace=p '${helper}'")

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
find_program(TARVOLIN_SETCAP setcap PATHS /usr/sbin /sbin NO_CACHE)

if(NOT uid STREQUAL "0")
  message(NOTICE "tarvolin: the helper has no capability (this install does not run as root); to add it: ${by_hand}")
elseif(NOT TARVOLIN_SETCAP)
  message(NOTICE "tarvolin: the helper has no capability (setcap is missing: Debian package libcap2-bin); "
                 "to add it: ${by_hand}")
else()
  execute_process(COMMAND ${TARVOLIN_SETCAP} cap_sys_ptrace=p "${helper}"
                  RESULT_VARIABLE failed ERROR_VARIABLE reason OUTPUT_QUIET ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    string(REPLACE "\n" " " reason "${reason}")
    message(NOTICE "tarvolin: the helper has no capability (setcap failed: ${reason}; this filesystem may not "
                   "hold capabilities); to add it where it can: ${by_hand}")
  else()
    message(STATUS "Capability: cap_sys_ptrace=p on ${helper}")
  endif()
endif()
