# Installation and the Debian package (cpack -G DEB in a build tree; scripts/package-test.sh).
include(GNUInstallDirs)

if(UNIX AND NOT APPLE)
    set(vorn_packaging ${PROJECT_SOURCE_DIR}/packaging)
    if(VORN_WINDOW)
        install(FILES ${vorn_packaging}/vorn7240-test.desktop ${vorn_packaging}/vorn7240-test-sim.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
        install(FILES ${vorn_packaging}/vorn7240-test.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT programs)
    endif()
    # udev reads its rules from /usr/lib/udev/rules.d whatever the prefix of the programs.
    install(FILES ${vorn_packaging}/60-vorn7240.rules
        DESTINATION lib/udev/rules.d COMPONENT programs)
endif()

set(CPACK_PACKAGE_NAME vorn7240-test)
set(CPACK_PACKAGE_VENDOR "VORN bench tools")
set(CPACK_PACKAGE_CONTACT "VORN bench tools <bench-tools@vorn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vorn7240-test)
set(CPACK_STRIP_FILES ON)
# Under /usr whatever the tree's own install prefix, so that any build tree gives the same package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Finds VORN-7240 / VORN-7241 modules on USB, connects, shows their identification and\n\
device status and exercises every function; an automatic module test with reports and a\n\
history of results; a command-line program for scripts. The FTDI D2XX library is not\n\
included: install it from its vendor. The programs with -sim at the end run on simulated\n\
modules and need no hardware.")
# The D2XX library comes from its vendor, not from a Debian package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
