# SPDX-License-Identifier: GPL-3.0-or-later
# The Chinese glyphs both programs carry for systems without a font that has
# them: every character the window can show (tarvolin-shown-texts writes its
# texts), cut out of WenQuanYi Micro Hei by fontTools' subsetter
# (resources/font/subset.py) and renamed, so that it never stands in for an
# installed Micro Hei. The Linux program embeds the file, tarvolin.exe holds it
# as a resource (cmake/CarriedFace.cmake's TARVOLIN_CARRIED_FACE_FILE).
set(TARVOLIN_CARRIED_FACE "Tarvolin Micro Hei")

find_file(TARVOLIN_CJK_SOURCE_FONT wqy-microhei.ttc
  PATHS /usr/share/fonts
  PATH_SUFFIXES truetype/wqy wqy-microhei-fonts wqy-microhei wenquanyi/wqy-microhei
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "WenQuanYi Micro Hei, which the carried glyphs are cut from")
if(NOT TARVOLIN_CJK_SOURCE_FONT)
  message(FATAL_ERROR "WenQuanYi Micro Hei (wqy-microhei.ttc) is not installed: the package is fonts-wqy-microhei "
                      "on Debian, wqy-microhei-fonts on Fedora, wqy-microhei on Arch; or give -DTARVOLIN_CJK_SOURCE_FONT=...")
endif()

function(tarvolin_has_fonttools result candidate)
  execute_process(COMMAND "${candidate}" -c "import fontTools.subset" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
# The system's own Python first: that is where the distribution's fontTools is.
find_program(TARVOLIN_FONTTOOLS_PYTHON NAMES python3 HINTS /usr/bin VALIDATOR tarvolin_has_fonttools
  DOC "A Python that has fontTools")
if(NOT TARVOLIN_FONTTOOLS_PYTHON)
  message(FATAL_ERROR "no python3 with fontTools: the package is python3-fonttools on Debian and Fedora, "
                      "python-fonttools on Arch")
endif()

# The texts come from the portable layers, built for the machine that builds.
set(face_dir ${CMAKE_BINARY_DIR}/carried-face)
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(shown_texts_tool ${CMAKE_BINARY_DIR}/shown-texts-host/tarvolin-shown-texts)
  ExternalProject_Add(tarvolin_shown_texts_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/font/host
    BINARY_DIR ${CMAKE_BINARY_DIR}/shown-texts-host
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    # Its own build knows when its sources changed.
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${shown_texts_tool})
  set(shown_texts_depends tarvolin_shown_texts_host ${shown_texts_tool})
else()
  add_executable(tarvolin-shown-texts resources/font/print_shown_texts.cpp)
  set_target_properties(tarvolin-shown-texts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${face_dir})
  target_link_libraries(tarvolin-shown-texts PRIVATE tarvolin_ui)
  tarvolin_warnings(tarvolin-shown-texts)
  set(shown_texts_tool $<TARGET_FILE:tarvolin-shown-texts>)
  set(shown_texts_depends tarvolin-shown-texts)
endif()

set(TARVOLIN_SHOWN_TEXTS_FILE ${face_dir}/shown-texts.txt)
set(TARVOLIN_CARRIED_FACE_FILE ${face_dir}/tarvolin-carried-face.ttf)
file(MAKE_DIRECTORY ${face_dir})
add_custom_command(
  OUTPUT ${TARVOLIN_SHOWN_TEXTS_FILE}
  COMMAND ${shown_texts_tool} ${TARVOLIN_SHOWN_TEXTS_FILE}
  DEPENDS ${shown_texts_depends}
  COMMENT "Listing the texts the window shows"
  VERBATIM)
add_custom_command(
  OUTPUT ${TARVOLIN_CARRIED_FACE_FILE}
  COMMAND ${TARVOLIN_FONTTOOLS_PYTHON} ${PROJECT_SOURCE_DIR}/resources/font/subset.py
          --font ${TARVOLIN_CJK_SOURCE_FONT} --font-number 0 --texts ${TARVOLIN_SHOWN_TEXTS_FILE}
          --family ${TARVOLIN_CARRIED_FACE} --output ${TARVOLIN_CARRIED_FACE_FILE}
  DEPENDS ${TARVOLIN_SHOWN_TEXTS_FILE} ${PROJECT_SOURCE_DIR}/resources/font/subset.py ${TARVOLIN_CJK_SOURCE_FONT}
  COMMENT "Cutting the window's glyphs out of ${TARVOLIN_CJK_SOURCE_FONT}"
  VERBATIM)
add_custom_target(tarvolin_carried_face ALL DEPENDS ${TARVOLIN_CARRIED_FACE_FILE})

# The Linux program's copy; tarvolin.exe takes the file into its resources.
if(NOT WIN32)
  tarvolin_embed(tarvolin_carried_face_data
    INPUT ${TARVOLIN_CARRIED_FACE_FILE}
    NAMESPACE tarvolin FUNCTION carriedFace HEADER app/qt/carried_face.h)
endif()
