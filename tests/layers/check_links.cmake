# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DTARGET=<name> "-DLINKS=<its link libraries>" "-DFORBIDDEN=<targets>" -P check_links.cmake
cmake_minimum_required(VERSION 3.25)
# Fails when the target links any of the forbidden ones itself.
foreach(forbidden IN LISTS FORBIDDEN)
  if(forbidden IN_LIST LINKS)
    message(FATAL_ERROR "${TARGET} links ${forbidden}")
  endif()
endforeach()
message(STATUS "${TARGET} links none of: ${FORBIDDEN}")
