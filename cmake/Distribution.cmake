# What leaves the build: reproducible compiler and linker flags for every
# target, and on Linux the install rules and the .deb. Those two wait for the
# end of the top CMakeLists.txt, so they see every program wherever its folder
# is added.
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

if(NOT WIN32)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Install.cmake)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
endif()
