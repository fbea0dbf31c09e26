# SPDX-License-Identifier: GPL-3.0-or-later
# `make install`: the Linux trainer in bin, its helper under libexec, a menu
# entry, the icon in the hicolor theme, AppStream metainfo and a manual page, under
# CMAKE_INSTALL_PREFIX (cmake --install --prefix) with DESTDIR in front.
#
# cmake decides what goes where; tarvolin-install-tool writes every file, the
# one way it places the helper (install/place.h): cmake's own install steps
# and configure_file write nothing below the prefix. The component `tarvolin`
# is all of it; Packaging.cmake adds `debian`, the files only the .deb
# carries. Its first step, before anything is written, is root's check of
# the prefix and of every folder the files go to (cmake/InstallCheck.cmake);
# the helper comes next (cmake/InstallHelper.cmake), then the folders of the
# rest (cmake/InstallFolders.cmake), then the rest (cmake/InstallFiles.cmake).
if(NOT TARGET tarvolin)
  return() # no window built (TARVOLIN_GUI off): nothing to install
endif()
if(NOT TARGET tarvolin-install-tool)
  message(FATAL_ERROR "the install needs tarvolin-install-tool from install/")
endif()
include(GNUInstallDirs)

# Everything lands below the prefix: the checks and the uninstall walk down from it.
foreach(dir BINDIR LIBEXECDIR DATAROOTDIR DATADIR MANDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}" OR "/${CMAKE_INSTALL_${dir}}/" MATCHES "/\\.\\.?/")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} is ${CMAKE_INSTALL_${dir}}: it must be a path below the prefix")
  endif()
endforeach()

set(TARVOLIN_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarvolin")

get_target_property(tool_dir tarvolin-install-tool RUNTIME_OUTPUT_DIRECTORY)
set(TARVOLIN_INSTALL_TOOL "${tool_dir}/tarvolin-install-tool")

tarvolin_source_date_epoch(TARVOLIN_SOURCE_DATE_EPOCH)
string(TIMESTAMP TARVOLIN_RELEASE_DATE "%Y-%m-%d" UTC)

set(data_in ${PROJECT_SOURCE_DIR}/packaging)
set(data_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${data_out}/stripped)

# Every file the install puts down, relative to the prefix: the uninstall
# script removes exactly these.
set(TARVOLIN_INSTALLED_FILES "")
# The files of the rest, four words each: program or data, the file built,
# the file `cmake --install --strip` takes instead, and its path below the prefix.
set(TARVOLIN_INSTALL_ENTRIES "")

# A stripped copy of a program, for `cmake --install --strip` and the
# package (cpack strips what it installs itself only through cmake's own steps).
function(tarvolin_stripped_copy target out)
  set(copy ${data_out}/stripped/${target})
  if(CMAKE_STRIP)
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_STRIP} -o ${copy} $<TARGET_FILE:${target}>
                       DEPENDS ${target} COMMENT "Stripping a copy of ${target}" VERBATIM)
  else()
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${copy}
                       DEPENDS ${target} VERBATIM)
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

# First, before anything is written: as root, the prefix and the folders the
# files go to must be root's alone. Their list is known only at the end.
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              include(\"${PROJECT_BINARY_DIR}/tarvolin-install-folders.cmake\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake\")"
        COMPONENT tarvolin)

# The helper next, the one program that ever holds a capability: where it
# cannot be put in place properly, nothing else is installed either.
set(stripped_files "")
if(TARGET tarvolin-helper)
  tarvolin_stripped_copy(tarvolin-helper stripped_helper)
  list(APPEND stripped_files ${stripped_helper})
  install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
                set(TARVOLIN_HELPER \"${TARVOLIN_HELPER_DIR}/tarvolin-helper\")
                set(TARVOLIN_HELPER_BUILT \"$<TARGET_FILE:tarvolin-helper>\")
                set(TARVOLIN_HELPER_STRIPPED \"${stripped_helper}\")
                set(TARVOLIN_HELPER_CAPABILITIES \"${TARVOLIN_HELPER_CAPABILITIES}\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/InstallHelper.cmake\")"
          COMPONENT tarvolin)
  list(APPEND TARVOLIN_INSTALLED_FILES ${TARVOLIN_HELPER_DIR}/tarvolin-helper)
endif()

# Then the folders of the rest.
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              include(\"${PROJECT_BINARY_DIR}/tarvolin-install-folders.cmake\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallFolders.cmake\")"
        COMPONENT tarvolin)

# The trainer.
tarvolin_stripped_copy(tarvolin stripped_trainer)
list(APPEND stripped_files ${stripped_trainer})
list(APPEND TARVOLIN_INSTALL_ENTRIES program $<TARGET_FILE:tarvolin> ${stripped_trainer}
     ${CMAKE_INSTALL_BINDIR}/tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/tarvolin)

# Icons: PNGs of every size, drawn at build time from the one XPM.
set(icon_files "")
foreach(size IN LISTS TARVOLIN_ICON_SIZES)
  set(png ${data_out}/icons/${size}/${TARVOLIN_APP_ID}.png)
  tarvolin_icon_png(${png} ${size})
  list(APPEND icon_files ${png})
  set(icon ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps/${TARVOLIN_APP_ID}.png)
  list(APPEND TARVOLIN_INSTALL_ENTRIES data ${png} ${png} ${icon})
  list(APPEND TARVOLIN_INSTALLED_FILES ${icon})
endforeach()

# The manual page, compressed without a name or a time in the header.
set(TARVOLIN_HELPER_PATH "${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarvolin/tarvolin-helper")
configure_file(${data_in}/tarvolin.1.in ${data_out}/tarvolin.1 @ONLY)
find_program(TARVOLIN_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${data_out}/tarvolin.1.gz
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${TARVOLIN_GZIP} ${data_out}/tarvolin.1 ${data_out}/tarvolin.1.gz
  DEPENDS ${data_out}/tarvolin.1
  COMMENT "Compressing the manual page"
  VERBATIM)

configure_file(${data_in}/tarvolin.metainfo.xml.in ${data_out}/${TARVOLIN_APP_ID}.metainfo.xml @ONLY)
set(metainfo ${CMAKE_INSTALL_DATADIR}/metainfo/${TARVOLIN_APP_ID}.metainfo.xml)
list(APPEND TARVOLIN_INSTALL_ENTRIES data ${data_out}/${TARVOLIN_APP_ID}.metainfo.xml
     ${data_out}/${TARVOLIN_APP_ID}.metainfo.xml ${metainfo})
list(APPEND TARVOLIN_INSTALLED_FILES ${metainfo})

set(manual ${CMAKE_INSTALL_MANDIR}/man1/tarvolin.1.gz)
list(APPEND TARVOLIN_INSTALL_ENTRIES data ${data_out}/tarvolin.1.gz ${data_out}/tarvolin.1.gz ${manual})
list(APPEND TARVOLIN_INSTALLED_FILES ${manual})

add_custom_target(tarvolin_install_data ALL DEPENDS ${icon_files} ${data_out}/tarvolin.1.gz ${stripped_files})

# Everything the install takes from the build and no more (no test, no
# benchmark): what `make build-linux` builds, and what root's install asks
# scripts/check-built to find up to date.
add_custom_target(install-parts)
add_dependencies(install-parts tarvolin tarvolin-install-tool tarvolin_install_data)
if(TARGET tarvolin-helper)
  add_dependencies(install-parts tarvolin-helper)
endif()

# The menu entry names the installed program by its full path, so it starts
# from the menu even where PREFIX/bin is not on PATH (~/.local before the next
# login). The prefix is known only when the install runs, so its text is made
# then, and placed with the rest.
set(desktop_entry ${CMAKE_INSTALL_DATADIR}/applications/${TARVOLIN_APP_ID}.desktop)
list(APPEND TARVOLIN_INSTALLED_FILES ${desktop_entry})
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              set(TARVOLIN_INSTALL_ENTRIES \"${TARVOLIN_INSTALL_ENTRIES}\")
              set(TARVOLIN_DESKTOP_IN \"${data_in}/tarvolin.desktop.in\")
              set(TARVOLIN_DESKTOP_ENTRY \"${desktop_entry}\")
              set(TARVOLIN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
              set(TARVOLIN_APP_ID \"${TARVOLIN_APP_ID}\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallFiles.cmake\")"
        COMPONENT tarvolin)

# The folders the files go to, for the check that comes first.
set(install_folders "")
foreach(file IN LISTS TARVOLIN_INSTALLED_FILES)
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND install_folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES install_folders)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tarvolin-install-folders.cmake
     CONTENT "set(TARVOLIN_INSTALL_FOLDERS \"@install_folders@\")\n" @ONLY)

# `make uninstall` runs this with PREFIX (and DESTDIR) of the install to undo.
# Folders the install made are removed once empty; the standard ones and the
# prefix stay. The helper alone has a capability to lose.
set(TARVOLIN_KEPT_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR} ${CMAKE_INSTALL_DATAROOTDIR}
    ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR})
list(REMOVE_DUPLICATES TARVOLIN_KEPT_DIRS)
set(TARVOLIN_UNINSTALL_HELPER "")
if(TARGET tarvolin-helper)
  set(TARVOLIN_UNINSTALL_HELPER ${TARVOLIN_HELPER_DIR}/tarvolin-helper)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/tarvolin-uninstall.cmake @ONLY)
