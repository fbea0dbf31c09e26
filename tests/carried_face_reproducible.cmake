# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script: cuts the carried face twice more from the build's texts, at
# other times and in other folders, and compares each with the build's own.
# -DPYTHON= -DSCRIPT= -DFONT= -DTEXTS= -DFAMILY= -DBUILT= -DWORK=
file(REMOVE_RECURSE "${WORK}")
file(SHA256 "${BUILT}" built)
foreach(run 1 2)
  file(MAKE_DIRECTORY "${WORK}/${run}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${run}000000000 TZ=Asia/Shanghai
            "${PYTHON}" "${SCRIPT}" --font "${FONT}" --font-number 0 --texts "${TEXTS}" --family "${FAMILY}"
            --output "${WORK}/${run}/face.ttf"
    WORKING_DIRECTORY "${WORK}/${run}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "subset.py failed: ${failed}")
  endif()
  file(SHA256 "${WORK}/${run}/face.ttf" again)
  if(NOT again STREQUAL built)
    message(FATAL_ERROR "cut ${run} differs from the build's carried face: ${again} against ${built}")
  endif()
endforeach()
file(SIZE "${BUILT}" size)
message(STATUS "the same ${size} bytes three times: ${built}")
