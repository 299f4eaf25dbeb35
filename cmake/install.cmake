# Installing as a desktop program: the binary, its desktop entry, its icon, the MIME types of its
# data and configuration files, and the D-Bus session service that starts it for automation
# clients. `cmake --install <build> --prefix <dir>` gives a tree that runs; `cpack -G DEB` makes a
# Debian package of the same tree.
include(GNUInstallDirs)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/linux/vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/linux/vantrel-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vantrel.xml)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The service's Exec names the installed program by its absolute path, so it is written at
# install time, when the prefix is known (a prefix given to `cmake --install` counts).
file(READ ${CMAKE_SOURCE_DIR}/res/linux/Vantrel.Document.service.in VANTREL_SERVICE_TEMPLATE)
install(CODE "
  set(VANTREL_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  string(CONFIGURE [=[${VANTREL_SERVICE_TEMPLATE}]=] service @ONLY)
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services\")
  file(MAKE_DIRECTORY \"\${dir}\")
  file(WRITE \"\${dir}/Vantrel.Document.service\" \"\${service}\")
  message(STATUS \"Installing: \${dir}/Vantrel.Document.service\")
")

# What a Debian system asks of a package besides the program: the copyright and changelog under
# /usr/share/doc, the manual page of the command line, and the AppStream metainfo that software
# centres read. The manual page and the changelog are installed compressed (without a time stamp,
# so that two builds give the same bytes).
set(VANTREL_LINUX_RES ${CMAKE_SOURCE_DIR}/res/linux)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
foreach(name vantrel.1 changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_LINUX_RES}/${name})
  execute_process(COMMAND gzip -9 -n -c ${VANTREL_LINUX_RES}/${name}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VANTREL_LINUX_RES}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)
install(FILES ${VANTREL_LINUX_RES}/vantrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME com.quorial.vantrel.metainfo.xml)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorial")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Laser-beam profiler for machine-vision cameras")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel drives a monochrome machine-vision camera and measures the laser
beam on each frame: total counts, centroid, ellipse, widths at clip levels,
flat-top quality, profiles with a Gaussian fit, divergence, pointing, energy
and the beam propagation ratio M2. Frames, settings and the open windows are
saved together in data files; other programs drive the measurement through
its automation object on the session bus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel developers <vantrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A package holds the program without its symbol table, whatever the build type.
set(CPACK_STRIP_FILES ON)
# The shared libraries give most dependencies; Qt's platform plugin is loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The windows are laid out for Arial; Liberation Sans has its metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
include(CPack)
