# `make install`: the Linux trainer in bin, its helper under libexec, a menu
# entry, the icon in the hicolor theme, AppStream metainfo and a manual page, under
# CMAKE_INSTALL_PREFIX (cmake --install --prefix) with DESTDIR in front.
#
# Components: `tarvolin` is the program and its data, `capability` gives the
# installed helper its capabilities (left out of the .deb, whose postinst does
# that); Packaging.cmake adds `debian`, the files only the .deb carries.
if(NOT TARGET tarvolin)
  return() # no window built (TARVOLIN_GUI off): nothing to install
endif()
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TARVOLIN_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarvolin")

tarvolin_source_date_epoch(TARVOLIN_SOURCE_DATE_EPOCH)
string(TIMESTAMP TARVOLIN_RELEASE_DATE "%Y-%m-%d" UTC)

set(data_in ${PROJECT_SOURCE_DIR}/packaging)
set(data_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${data_out})

# Every file the install puts down, relative to the prefix: the uninstall
# script removes exactly these.
set(TARVOLIN_INSTALLED_FILES "")

# Icons: PNGs of every size, drawn at build time from the one XPM.
set(icon_files "")
foreach(size IN LISTS TARVOLIN_ICON_SIZES)
  set(png ${data_out}/icons/${size}/${TARVOLIN_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${data_out}/icons/${size}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/xpm-to-png
            ${PROJECT_SOURCE_DIR}/resources/icon/chip.xpm ${size} ${png}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/icon/chip.xpm ${PROJECT_SOURCE_DIR}/scripts/xpm-to-png
            ${PROJECT_SOURCE_DIR}/scripts/xpm-to-ico
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND icon_files ${png})
  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  install(FILES ${png} DESTINATION ${icon_dir} COMPONENT tarvolin)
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

add_custom_target(tarvolin_install_data ALL DEPENDS ${icon_files} ${data_out}/tarvolin.1.gz)

install(TARGETS tarvolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/tarvolin)

# The helper: the one program that ever holds a capability.
if(TARGET tarvolin-helper)
  install(TARGETS tarvolin-helper RUNTIME DESTINATION ${TARVOLIN_HELPER_DIR} COMPONENT tarvolin)
  list(APPEND TARVOLIN_INSTALLED_FILES ${TARVOLIN_HELPER_DIR}/tarvolin-helper)
  install(CODE "set(TARVOLIN_HELPER \"${TARVOLIN_HELPER_DIR}/tarvolin-helper\")
                set(TARVOLIN_HELPER_CAPABILITIES \"${TARVOLIN_HELPER_CAPABILITIES}\")
                set(TARVOLIN_SET_CAPABILITY \"$<TARGET_FILE:tarvolin-set-capability>\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/InstallCapability.cmake\")"
          COMPONENT capability)
endif()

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
        COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/metainfo/${TARVOLIN_APP_ID}.metainfo.xml)

install(FILES ${data_out}/tarvolin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tarvolin)
list(APPEND TARVOLIN_INSTALLED_FILES ${CMAKE_INSTALL_MANDIR}/man1/tarvolin.1.gz)

# `make uninstall` runs this with PREFIX (and DESTDIR) of the install to undo.
# Folders the install made are removed once empty; the standard ones stay.
set(TARVOLIN_KEPT_DIRS "" ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR} ${CMAKE_INSTALL_DATAROOTDIR}
    ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/tarvolin-uninstall.cmake @ONLY)
