# What a packager expects: the licence beside the programs, and a Debian package from
# `cpack -G DEB` whose dependencies dpkg-shlibdeps finds in the built programs.
include(GNUInstallDirs)
if(NOT WIN32)
  # Debian's place for it; other systems read it there as well.
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlin)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlin)
endif()

set(CPACK_PACKAGE_NAME orlin)
set(CPACK_PACKAGE_VENDOR "The Orlin developers")
set(CPACK_PACKAGE_CONTACT "The Orlin developers <orlin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The camera preview finds its elements at run time.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION}
 orlin is one window from which an operator opens the module's serial port and
 drives it: status, enrollment, verification, users, snapshots, face templates
 and whole backups. orlinctl runs each command from the command line, and
 orlin-sim simulates the module on a pseudo-terminal.")
include(CPack)
