# SPDX-License-Identifier: GPL-3.0-or-later
# The recipes other distributions build the source tarball with: the RPM recipe,
# the Arch PKGBUILD and its install script, written into OUT for TARBALL
# (scripts/dist's tarvolin-<version>.tar.gz). Run through the file a build
# configures, which sets what the recipes take from the build first:
#   cmake -DTARBALL=dist/tarvolin-<version>.tar.gz -DOUT=dist -P build/<preset>/tarvolin-recipes.cmake
foreach(var TARBALL OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "give -D${var}=...")
  endif()
endforeach()
get_filename_component(tarball_name "${TARBALL}" NAME)
set(top tarvolin-${PROJECT_VERSION})
if(NOT tarball_name STREQUAL "${top}.tar.gz")
  message(FATAL_ERROR "${TARBALL} is not ${top}.tar.gz, the tarball of this version")
endif()

# The RPM recipe names the licence files the tarball carries: the notice, the
# licences' texts scripts/dist adds, the carried glyphs' notice.
execute_process(COMMAND tar -tzf "${TARBALL}" OUTPUT_VARIABLE members RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${TARBALL}")
endif()
set(licences)
foreach(file LICENSE GPL-3 Apache-2.0 resources/font/NOTICE-wqy-microhei)
  string(FIND "\n${members}" "\n${top}/${file}\n" at)
  if(at GREATER_EQUAL 0)
    list(APPEND licences ${file})
  endif()
endforeach()
set(TARVOLIN_RPM_FILES "${TARVOLIN_RPM_PACKAGE_FILES}")
if(licences)
  list(JOIN licences " " licences)
  string(PREPEND TARVOLIN_RPM_FILES "%license ${licences}\n")
endif()

file(SHA256 "${TARBALL}" TARVOLIN_SOURCE_SHA256)
file(MAKE_DIRECTORY "${OUT}")
set(mode NO_SOURCE_PERMISSIONS)
configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/tarvolin-rpm.in "${OUT}/${TARVOLIN_RPM_RECIPE}" @ONLY ${mode})
configure_file(${PROJECT_SOURCE_DIR}/packaging/arch/PKGBUILD.in "${OUT}/PKGBUILD" @ONLY ${mode})
# Who may change the helper and its folders, asked as the .deb's scripts ask it.
file(READ ${PROJECT_SOURCE_DIR}/packaging/roots-alone.sh TARVOLIN_ROOTS_WAY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/arch/tarvolin.install.in "${OUT}/tarvolin.install" @ONLY ${mode})
