# SPDX-License-Identifier: GPL-3.0-or-later
# The same bytes from the same sources, wherever the tree lies and whenever it
# is built: release builds turn this on (the release-* presets).
option(TARVOLIN_REPRODUCIBLE "Build byte-identical programs from the same commit" OFF)

# The moment a build stands for: SOURCE_DATE_EPOCH when the caller sets it, else
# the commit's time (written into cmake/source-date-epoch by git archive in a
# source tarball, else from git), else now. string(TIMESTAMP) reads the
# variable back.
function(tarvolin_source_date_epoch out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/source-date-epoch archived LIMIT_COUNT 1)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  elseif(archived MATCHES "^[0-9]+$")
    set(epoch "${archived}")
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(epoch "")
      endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
      string(TIMESTAMP epoch "%s" UTC)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds, not '${epoch}'")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

if(TARVOLIN_REPRODUCIBLE)
  # No build path in the programs: sources and generated files are named
  # relative to the tree (the build folder lies inside it in every preset).
  set(map "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE binary_inside)
  if(NOT binary_inside)
    list(APPEND map "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${map}>")
  if(WIN32 AND NOT MSVC)
    # The linker would stamp the PE header with the time of the link.
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
