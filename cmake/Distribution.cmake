# What leaves the build: reproducible compiler and linker flags for every
# target, and on Linux the install rules and the .deb. Those two wait for the
# end of the top CMakeLists.txt, so they see every program wherever its folder
# is added.
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

# The desktop entry, the icons and the metainfo are named after this id.
set(TARVOLIN_APP_ID "org.tarvolin.Tarvolin")
# The hicolor sizes the icon is drawn at.
set(TARVOLIN_ICON_SIZES 16 24 32 48 64 128 256)
# What the helper, and nothing else, is given where the kernel demands it, as
# getcap prints it: tracing rights, and the right to open the memory file of a
# process that is not dumpable (helper/target.cpp). Permitted only: the helper
# makes them effective while it opens a target.
set(TARVOLIN_HELPER_CAPABILITIES "cap_dac_override,cap_sys_ptrace=p")

if(NOT WIN32)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Install.cmake)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
endif()
