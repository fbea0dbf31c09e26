# SPDX-License-Identifier: GPL-3.0-or-later
# `make install`: the Linux trainer in bin, its helper under libexec, a menu
# entry, the icon in the hicolor theme, AppStream metainfo and a manual page, under
# CMAKE_INSTALL_PREFIX (cmake --install --prefix) with DESTDIR in front.
#
# The component `tarvolin` is all of it; Packaging.cmake adds `debian`, the
# files only the .deb carries. Its first step, before anything is written,
# is root's check of the prefix (cmake/InstallCheck.cmake); the helper comes
# next, through tarvolin-install-tool (cmake/InstallHelper.cmake), then the
# folders of the rest (cmake/InstallFolders.cmake).
if(NOT TARGET tarvolin)
  return() # no window built (TARVOLIN_GUI off): nothing to install
endif()
if(NOT TARGET tarvolin-install-tool)
  message(FATAL_ERROR "the install needs tarvolin-install-tool from install/")
endif()
include(GNUInstallDirs)

# Everything lands below the prefix: the checks and the uninstall walk down from it.
foreach(dir BINDIR LIBEXECDIR DATAROOTDIR DATADIR MANDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} is ${CMAKE_INSTALL_${dir}}: it must be relative to the prefix")
  endif()
endforeach()

set(TARVOLIN_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarvolin")

# The same modes whatever the umask: programs and folders 0755, data 0644.
# (The folders the files go to are made by the tool beforehand; cmake's own
# default covers any it would make.)
set(program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${program_mode})

get_target_property(tool_dir tarvolin-install-tool RUNTIME_OUTPUT_DIRECTORY)
set(TARVOLIN_INSTALL_TOOL "${tool_dir}/tarvolin-install-tool")

tarvolin_source_date_epoch(TARVOLIN_SOURCE_DATE_EPOCH)
string(TIMESTAMP TARVOLIN_RELEASE_DATE "%Y-%m-%d" UTC)

set(data_in ${PROJECT_SOURCE_DIR}/packaging)
set(data_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${data_out})

# Every file the install puts down, relative to the prefix: the uninstall
# script removes exactly these.
set(TARVOLIN_INSTALLED_FILES "")

# First, before anything is written: as root, the prefix and the folders the
# files go to must be root's alone. Their list is known only at the end.
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              include(\"${PROJECT_BINARY_DIR}/tarvolin-install-folders.cmake\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake\")"
        COMPONENT tarvolin)

# The helper next, the one program that ever holds a capability: where it
# cannot be put in place properly, nothing else is installed either. The
# package gets a stripped copy, as cpack strips what it installs itself.
if(TARGET tarvolin-helper)
  set(stripped_helper ${data_out}/tarvolin-helper)
  if(CMAKE_STRIP)
    add_custom_command(
      OUTPUT ${stripped_helper}
      COMMAND ${CMAKE_STRIP} -o ${stripped_helper} $<TARGET_FILE:tarvolin-helper>
      DEPENDS tarvolin-helper
      COMMENT "Stripping a copy of the helper"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${stripped_helper}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvolin-helper> ${stripped_helper}
      DEPENDS tarvolin-helper
      VERBATIM)
  endif()
  install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
                set(TARVOLIN_HELPER \"${TARVOLIN_HELPER_DIR}/tarvolin-helper\")
                set(TARVOLIN_HELPER_BUILT \"$<TARGET_FILE:tarvolin-helper>\")
                set(TARVOLIN_HELPER_STRIPPED \"${stripped_helper}\")
                set(TARVOLIN_HELPER_CAPABILITIES \"${TARVOLIN_HELPER_CAPABILITIES}\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/InstallHelper.cmake\")"
          COMPONENT tarvolin)
  list(APPEND TARVOLIN_INSTALLED_FILES ${TARVOLIN_HELPER_DIR}/tarvolin-helper)
endif()

# Then the folders of the rest, before cmake's steps make them with modes the umask has a say in.
install(CODE "set(TARVOLIN_INSTALL_TOOL \"${TARVOLIN_INSTALL_TOOL}\")
              include(\"${PROJECT_BINARY_DIR}/tarvolin-install-folders.cmake\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallFolders.cmake\")"
        COMPONENT tarvolin)

# Icons: PNGs of every size, drawn at build time from the one XPM.
set(icon_files "")
foreach(size IN LISTS TARVOLIN_ICON_SIZES)
  set(png ${data_out}/icons/${size}/${TARVOLIN_APP_ID}.png)
  tarvolin_icon_png(${png} ${size})
  list(APPEND icon_files ${png})
  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  install(FILES ${png} DESTINATION ${icon_dir} PERMISSIONS ${data_mode} COMPONENT tarvolin)
  list(APPEND TARVOLIN_INSTALLED_FILES ${icon_dir}/${TARVOLIN_APP_ID}.png)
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

add_custom_target(tarvolin_install_data ALL DEPENDS ${icon_files} ${data_out}/tarvolin.1.gz
                  $<$<TARGET_EXISTS:tarvolin-helper>:${data_out}/tarvolin-helper>)

# Everything the install takes from the build and no more (no test, no
# benchmark): what `make build-linux` builds, and what root's install asks
# scripts/check-built to find up to date.
add_custom_target(install-parts)
add_dependencies(install-parts tarvolin tarvolin-install-tool tarvolin_install_data)
if(TARGET tarvolin-helper)
  add_dependencies(install-parts tarvolin-helper)
endif()

install(TARGETS tarvolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} PERMISSIONS ${program_mode} COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/tarvolin)

# The menu entry names the installed program by its full path, so it starts
# from the menu even where PREFIX/bin is not on PATH (~/.local before the next
# login). The prefix is known only when the install runs.
install(CODE "set(TARVOLIN_DESKTOP_IN \"${data_in}/tarvolin.desktop.in\")
              set(TARVOLIN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
              set(TARVOLIN_APP_ID \"${TARVOLIN_APP_ID}\")
              set(TARVOLIN_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")"
        COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/applications/${TARVOLIN_APP_ID}.desktop)

configure_file(${data_in}/tarvolin.metainfo.xml.in ${data_out}/${TARVOLIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${data_out}/${TARVOLIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        PERMISSIONS ${data_mode} COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/metainfo/${TARVOLIN_APP_ID}.metainfo.xml)

install(FILES ${data_out}/tarvolin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${data_mode}
        COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_MANDIR}/man1/tarvolin.1.gz)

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
# prefix stay.
set(TARVOLIN_KEPT_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR} ${CMAKE_INSTALL_DATAROOTDIR}
    ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR})
list(REMOVE_DUPLICATES TARVOLIN_KEPT_DIRS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/tarvolin-uninstall.cmake @ONLY)
