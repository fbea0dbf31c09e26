# SPDX-License-Identifier: GPL-3.0-or-later
# What leaves the build: reproducible compiler and linker flags for every
# target, and on Linux the install rules and the .deb. Those two wait for the
# end of the top CMakeLists.txt, so they see every program wherever its folder
# is added.
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

# The project's licence, as SPDX names it: the metainfo and tarvolin.exe's
# version information carry it (the .deb's copyright file names it as Debian
# does, GPL-3+); LICENSE holds the notice, and where the licence's text is.
set(TARVOLIN_LICENSE "GPL-3.0-or-later")
# The RPM recipe's name in dist/: rpmbuild, rpmlint and dnf builddep know a
# recipe by this ending.
set(TARVOLIN_RPM_RECIPE "tarvolin.spec")
set(TARVOLIN_COPYRIGHT "Copyright (C) the Tarvolin developers")
# The Chinese glyphs both programs carry (cmake/CarriedFace.cmake): where they
# come from and under which licence, for tarvolin.exe's version information.
set(TARVOLIN_FONT_NOTICE "Chinese glyphs from WenQuanYi Micro Hei, (C) 2008-2009 the WenQuanYi Board of Trustees and Qianqian Fang, based on Droid Sans Fallback, (C) 2006-2008 Google; subset renamed Tarvolin Micro Hei; licence Apache-2.0 or GPL-3.0-or-later with the font exception")

# The desktop entry, the icons and the metainfo are named after this id.
set(TARVOLIN_APP_ID "org.tarvolin.Tarvolin")
# The hicolor sizes the icon is drawn at.
set(TARVOLIN_ICON_SIZES 16 24 32 48 64 128 256)
# What the helper, and nothing else, is given where the kernel demands it, as
# getcap prints it: the tracing right that steps over Yama's rule, and no
# other (helper/capability.cpp). Permitted only: the helper makes it effective
# while it opens a target.
set(TARVOLIN_HELPER_CAPABILITIES "cap_sys_ptrace=p")
# The same as <linux/capability.h> names them, for the program the install
# sets them with (install/install_tool.cpp): CAP_SYS_PTRACE;
# and as words for the manual page and the package's description.
if(NOT TARVOLIN_HELPER_CAPABILITIES MATCHES "^(cap_[a-z_]+(,cap_[a-z_]+)*)=p$")
  message(FATAL_ERROR "TARVOLIN_HELPER_CAPABILITIES holds permitted capabilities only, as getcap prints them")
endif()
string(TOUPPER "${CMAKE_MATCH_1}" TARVOLIN_HELPER_CAPABILITY_NAMES)
string(REPLACE "," ", " TARVOLIN_HELPER_CAPABILITY_WORDS "${TARVOLIN_HELPER_CAPABILITY_NAMES}")

if(NOT WIN32)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Install.cmake)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
endif()
