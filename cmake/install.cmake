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

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorial")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Laser-beam profiler for machine-vision cameras")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel developers <vantrel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries give most dependencies; Qt's platform plugin is loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The windows are laid out for Arial; Liberation Sans has its metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
include(CPack)
