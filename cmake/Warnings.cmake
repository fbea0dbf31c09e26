# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are errors in everything we compile ourselves.
function(tarvolin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor
      -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion -Werror
      # Designated initializers leave defaulted members out on purpose.
      -Wno-missing-field-initializers)
  endif()
endfunction()
