# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for the tests: the installed package where there is one for the
# target (a native build), else built here from its sources. A cross build
# has no package for the target; Debian's googletest package ships the
# sources in /usr/src/googletest. Either way GTest::gtest, GTest::gtest_main,
# GTest::gmock and GTest::gmock_main exist afterwards.
set(TARVOLIN_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources, used when no package is found")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${TARVOLIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest for the target: install the package (googletest) "
                        "or set TARVOLIN_GTEST_SOURCE_DIR to its sources.")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Static, and with MSVC on the same C runtime as everything else: its
  # CMakeLists asks for an old CMake, which would leave the runtime to flags.
  set(BUILD_SHARED_LIBS OFF)
  set(CMAKE_POLICY_DEFAULT_CMP0091 NEW)
  add_subdirectory(${TARVOLIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

include(GoogleTest)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Listing a program's tests starts it through the emulator: under Wine that
  # is a session of its own, a second or more, and the first one makes the
  # Wine prefix. The module's 5 s are too few.
  function(gtest_discover_tests target)
    _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 180)
  endfunction()
endif()

# Portable unit tests: one CTest test per case natively. Under an emulator every
# start of the program is a Wine session of its own (a wineserver, an Xvfb,
# seconds of start-up), so there the whole program is one test: the cases need
# no session to themselves, and fewer sessions leave fewer chances to hang.
function(tarvolin_unit_tests target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
