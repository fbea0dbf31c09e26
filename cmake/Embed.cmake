# SPDX-License-Identifier: GPL-3.0-or-later
# tarvolin_embed(target INPUT file NAMESPACE ns FUNCTION fn HEADER header)
# Makes a library whose one function returns the file's bytes as a span; the
# bytes are compiled in, so nothing reads the source tree at run time.
function(tarvolin_embed target)
  cmake_parse_arguments(E "" "INPUT;NAMESPACE;FUNCTION;HEADER" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${E_INPUT} -DOUTPUT=${out} -DNAMESPACE=${E_NAMESPACE}
            -DFUNCTION=${E_FUNCTION} -DHEADER=${E_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${E_INPUT} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${E_INPUT}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  # The generated source finds its header through the source tree; users, through its layer.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
