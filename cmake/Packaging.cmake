# SPDX-License-Identifier: GPL-3.0-or-later
# The .deb (cpack -G DEB, run by `make release`): what `make install` puts in
# /usr, plus Debian's copyright file and changelog. The postinst gives the
# helper its capability and the prerm takes it off again before dpkg
# replaces or removes the file; the libraries it needs are worked out by
# dpkg-shlibdeps from the programs themselves.
set(TARVOLIN_MAINTAINER "Tarvolin developers <tarvolin@example.org>"
    CACHE STRING "The Maintainer of the .deb")

if(NOT TARGET tarvolin)
  return() # no window built (TARVOLIN_GUI off): nothing to package
endif()

set(data_in ${PROJECT_SOURCE_DIR}/packaging/debian)
set(data_out ${PROJECT_BINARY_DIR}/packaging/debian)
file(MAKE_DIRECTORY ${data_out})

# Debian wants a copyright file and a changelog beside every package; `make
# install` leaves them out (the component is not installed unless named). The
# copyright file is in Debian's machine-readable format and names the licence
# as Debian does: GPL-3+ is TARVOLIN_LICENSE, GPL-3.0-or-later.
string(TIMESTAMP TARVOLIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${data_in}/changelog.in ${data_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${data_out}/changelog.gz
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${TARVOLIN_GZIP} ${data_out}/changelog ${data_out}/changelog.gz
  DEPENDS ${data_out}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(tarvolin_package_data ALL DEPENDS ${data_out}/changelog.gz)
string(TIMESTAMP TARVOLIN_COPYRIGHT_YEAR "%Y" UTC)
configure_file(${data_in}/copyright.in ${data_out}/copyright @ONLY)
# Placed by the install tool, as every other file (cmake/InstallFiles.cmake).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tarvolin)
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              set(TARVOLIN_INSTALL_ENTRIES \"data;${data_out}/copyright;${data_out}/copyright;${doc_dir}/copyright;data;${data_out}/changelog.gz;${data_out}/changelog.gz;${doc_dir}/changelog.gz\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallFiles.cmake\")"
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvolin)
set(CPACK_PACKAGE_VENDOR "Tarvolin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trainer for a game running in the Demul emulator")
# Debian's extended description: lines under 80 columns, paragraphs apart.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Tarvolin sits beside a game running in the Demul emulator under Wine. Once"
       "a second it reads twelve values from the emulator's memory and shows them:"
       "the player's health, score and energy and the health of nine bosses."
       "Twelve buttons lock a value, which it then puts back every second,"
       "whatever the game did in between: health 9999, score 999999999, energy"
       "11, and a boss's health 0."
       ""
       "The trainer never holds a capability. Where the kernel lets a process read"
       "only its own children, its transfers go through a small helper that alone"
       "holds ${TARVOLIN_HELPER_CAPABILITY_WORDS}, given to it when the package is"
       "installed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# tarvolin_<version>_<architecture>.deb, the architecture dpkg names for this
# machine (amd64 for the releases).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVOLIN_MAINTAINER}")
# Not `games`: that section is for the games themselves, in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The postinst runs setcap; everything else is found in the programs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The program and its data, and the two Debian files. Staged under DESTDIR,
# the helper gets no capability there: the postinst gives it.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};tarvolin;tarvolin;/"
    "${PROJECT_BINARY_DIR};tarvolin;debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TARVOLIN_PACKAGE_HELPER "${CPACK_PACKAGING_INSTALL_PREFIX}/${TARVOLIN_HELPER_DIR}/tarvolin-helper")
# Who may change the helper and its folders, as the scripts ask it.
file(READ ${PROJECT_SOURCE_DIR}/packaging/roots-alone.sh TARVOLIN_ROOTS_WAY)
# Read at configure time: an edit to it configures again.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/roots-alone.sh)
set(maintainer_scripts "")
foreach(script postinst prerm)
  configure_file(${data_in}/${script}.in ${data_out}/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
  list(APPEND maintainer_scripts ${data_out}/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${maintainer_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The RPM recipe and the Arch PKGBUILD (cmake/Recipes.cmake) get what they
# share with the .deb from here: the version, the words, the helper's place and
# capability, and the RPM's file list from the install's own.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(TARVOLIN_PACKAGE_SUMMARY "${first}${rest}")
string(TIMESTAMP TARVOLIN_RPM_CHANGELOG_DATE "%a %b %d %Y" UTC)
# rpm may compress the manual page again: its name ends in whatever rpm gives it.
set(rpm_files "")
set(rpm_dirs "")
foreach(file IN LISTS TARVOLIN_INSTALLED_FILES)
  if(file STREQUAL "${TARVOLIN_HELPER_DIR}/tarvolin-helper")
    list(APPEND rpm_files "%caps(${TARVOLIN_HELPER_CAPABILITIES}) %{_prefix}/${file}")
  elseif(file MATCHES "^${CMAKE_INSTALL_MANDIR}/.*\\.gz$")
    string(REGEX REPLACE "\\.gz$" "*" file "${file}")
    list(APPEND rpm_files "%{_prefix}/${file}")
  else()
    list(APPEND rpm_files "%{_prefix}/${file}")
  endif()
  # The folders named for the package are its own; the others belong to the
  # system (or the icon theme).
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "(^|/)tarvolin($|/)")
    list(APPEND rpm_dirs "%dir %{_prefix}/${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES rpm_dirs)
list(SORT rpm_dirs)
list(PREPEND rpm_files ${rpm_dirs})
string(REPLACE ";" "\n" TARVOLIN_RPM_PACKAGE_FILES "${rpm_files}")
set(recipe_facts "")
foreach(var PROJECT_SOURCE_DIR PROJECT_VERSION TARVOLIN_APP_ID TARVOLIN_HELPER_CAPABILITIES TARVOLIN_PACKAGE_HELPER
            TARVOLIN_PACKAGE_SUMMARY CPACK_PACKAGE_DESCRIPTION TARVOLIN_MAINTAINER TARVOLIN_RPM_CHANGELOG_DATE
            TARVOLIN_RPM_PACKAGE_FILES TARVOLIN_RPM_RECIPE)
  string(APPEND recipe_facts "set(${var} [==[${${var}}]==])\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/tarvolin-recipes.cmake
     "${recipe_facts}include([==[${PROJECT_SOURCE_DIR}/cmake/Recipes.cmake]==])\n")

# Packages land in build/<preset>/packages unless cpack -B says otherwise.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)
