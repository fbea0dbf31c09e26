# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 32-bit x86 Windows with Debian's mingw-w64 (posix threads).
# The programs are linked statically, so the .exe files need nothing but
# Windows' own DLLs; tests run under Wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TARVOLIN_MINGW_TRIPLET i686-w64-mingw32)
find_program(TARVOLIN_MINGW_CXX NAMES ${TARVOLIN_MINGW_TRIPLET}-g++-posix ${TARVOLIN_MINGW_TRIPLET}-g++ REQUIRED)
find_program(TARVOLIN_MINGW_CC NAMES ${TARVOLIN_MINGW_TRIPLET}-gcc-posix ${TARVOLIN_MINGW_TRIPLET}-gcc REQUIRED)
find_program(TARVOLIN_MINGW_RC NAMES ${TARVOLIN_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_C_COMPILER ${TARVOLIN_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TARVOLIN_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TARVOLIN_MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOLIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles are IEEE doubles, as with MSVC (SSE2 since Visual Studio 2012): the
# x87 unit's 80-bit intermediates would round address sums differently.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# libgcc, libstdc++ and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Test programs run in a private Wine session: its own copy of the build's
# prefix, its own wineserver and its own Xvfb.
get_filename_component(TARVOLIN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVOLIN_WINE_RUN};--prefix;${CMAKE_BINARY_DIR}/wineprefix")
