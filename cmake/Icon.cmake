# SPDX-License-Identifier: GPL-3.0-or-later
# The program's icon has one source, resources/icon/chip.xpm, drawn at build
# time with the standard tools: ImageMagick for the PNGs of the hicolor theme
# and icoutils for the .exe's .ico. With the time and date chunks left out,
# the same XPM gives the same bytes.
#
# -scale averages each output pixel over the source pixels it covers, so the
# sizes that are not a whole multiple of 32 (16, 24, 48) stay faithful to the
# drawing; whole multiples keep its pixels crisp.
set(TARVOLIN_ICON_XPM ${PROJECT_SOURCE_DIR}/resources/icon/chip.xpm)
find_program(TARVOLIN_CONVERT NAMES convert-im6.q16 convert REQUIRED)
set(tarvolin_png_options -define png:exclude-chunks=date,time +set date:create +set date:modify)

# tarvolin_icon_png(<output.png> <size>)
function(tarvolin_icon_png output size)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${TARVOLIN_CONVERT} ${TARVOLIN_ICON_XPM} -scale ${size}x${size} ${tarvolin_png_options} png32:${output}
    DEPENDS ${TARVOLIN_ICON_XPM}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
endfunction()

# tarvolin_icon_ico(<output.ico>): the drawing at its own size, 32 pixels.
function(tarvolin_icon_ico output)
  find_program(TARVOLIN_ICOTOOL icotool REQUIRED)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TARVOLIN_CONVERT} ${TARVOLIN_ICON_XPM} ${tarvolin_png_options} png32:${output}.png
    COMMAND ${TARVOLIN_ICOTOOL} --create --output=${output} ${output}.png
    DEPENDS ${TARVOLIN_ICON_XPM}
    COMMENT "Converting the chip icon to ${output}"
    VERBATIM)
endfunction()
