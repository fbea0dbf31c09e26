# Run by the install after the helper is in place: gives the installed helper,
# and nothing else, TARVOLIN_HELPER_CAPABILITIES, but only where no user but
# root could have placed the file or could swap it: the rule the trainer runs
# its helper by (memory/linux/trusted_file.h), checked and applied on one
# descriptor by TARVOLIN_SET_CAPABILITY. Never under DESTDIR: a package's
# postinst does it there. Where it sets nothing it says why in one line, with
# the command that would give the helper its capabilities.
set(helper "${TARVOLIN_HELPER}")
if(NOT IS_ABSOLUTE "${helper}")
  set(helper "${CMAKE_INSTALL_PREFIX}/${helper}")
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(why "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  set(why "staged under DESTDIR $ENV{DESTDIR}, where a package's postinst gives it them")
elseif(NOT uid STREQUAL "0")
  set(why "this install does not run as root")
elseif(NOT EXISTS "${TARVOLIN_SET_CAPABILITY}")
  set(why "${TARVOLIN_SET_CAPABILITY} is not built")
else()
  execute_process(COMMAND "${TARVOLIN_SET_CAPABILITY}" "${helper}" RESULT_VARIABLE failed ERROR_VARIABLE why
                  OUTPUT_QUIET ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    message(STATUS "Capability: ${TARVOLIN_HELPER_CAPABILITIES} on ${helper}")
    return()
  endif()
  string(REPLACE "\n" " " why "${why}")
  if(why STREQUAL "")
    set(why "${TARVOLIN_SET_CAPABILITY} failed: ${failed}")
  endif()
endif()
message(NOTICE "tarvolin: the helper has no capability (${why}); it gets them only where no user can swap it, "
               "installed by root into a root-owned prefix: sudo make install")
