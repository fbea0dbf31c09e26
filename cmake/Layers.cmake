# SPDX-License-Identifier: GPL-3.0-or-later
# tarvolin_layer(target folder)
# The headers of `folder` reach a compiler only through the targets that link
# `target`: each layer gets an include root of its own under the build folder,
# holding links to that folder's headers and nothing else. A layer therefore
# sees its own headers and those of the layers it links, and an include that
# points up or sideways does not compile. Platform folders below a layer are
# layers of their own, so the portable code cannot reach into them either.
# A folder is the layer of one library: two would see each other's headers.
function(tarvolin_layer target folder)
  string(REPLACE "/" "_" tag "${folder}")
  get_property(owner GLOBAL PROPERTY TARVOLIN_LAYER_OF_${tag})
  if(owner AND NOT owner STREQUAL target)
    message(FATAL_ERROR "${folder} is already the layer of ${owner}; ${target} needs a folder of its own")
  endif()
  set_property(GLOBAL PROPERTY TARVOLIN_LAYER_OF_${tag} ${target})
  set(root "${PROJECT_BINARY_DIR}/layers/${tag}")
  set(source "${PROJECT_SOURCE_DIR}/${folder}")
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${source}" "${source}/*.h")
  list(SORT headers)
  # What the layering tests check each layer against: one header of each.
  if(headers)
    list(GET headers 0 first)
    set_property(GLOBAL APPEND PROPERTY TARVOLIN_LAYERS "${target}=${folder}/${first}")
  endif()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE) # headers only
  endif()
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  foreach(header IN LISTS headers)
    file(CREATE_LINK "${source}/${header}" "${root}/${folder}/${header}" RESULT failed SYMBOLIC)
    if(failed)
      # No symbolic links here (Windows without the right): the whole tree, unenforced.
      target_include_directories(${target} ${scope} "${PROJECT_SOURCE_DIR}")
      return()
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
