# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSOURCE_DIR=<top> -P check_licence_lines.cmake
# Every source file names the project's licence in an SPDX line, within its
# first two lines (a script's first is its #! line).
cmake_minimum_required(VERSION 3.25)

set(patterns "")
foreach(folder app base install memory runtime ui helper platform sim tests bench fuzz cmake scripts packaging resources)
  foreach(kind *.cpp *.h *.rc *.cmake *.py *.sh *.in CMakeLists.txt)
    list(APPEND patterns "${SOURCE_DIR}/${folder}/${kind}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${patterns})
file(GLOB scripts LIST_DIRECTORIES false "${SOURCE_DIR}/scripts/*")
list(APPEND sources ${scripts} "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/Makefile" "${SOURCE_DIR}/.ci/run")

# Data, and files whose format allows no such line where it would go.
set(exempt "/tests/fuzz/|/tests/skin/corpus/|\\.(desktop|metainfo\\.xml|1|manifest)\\.in$|/debian/(copyright|changelog)\\.in$")
set(missing "")
set(checked 0)
foreach(file IN LISTS sources)
  if(file MATCHES "${exempt}" OR IS_DIRECTORY "${file}")
    continue()
  endif()
  file(STRINGS "${file}" head LIMIT_COUNT 2)
  if(NOT head MATCHES "SPDX-License-Identifier: GPL-3\\.0-or-later")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    list(APPEND missing "${name}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(missing)
  list(JOIN missing "\n  " list)
  message(FATAL_ERROR "no SPDX line naming GPL-3.0-or-later in:\n  ${list}")
endif()
message(STATUS "${checked} source files name their licence")
