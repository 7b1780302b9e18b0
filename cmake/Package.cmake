# Installation and the Debian package (cpack -G DEB in a build tree; scripts/package-test.sh).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME vorn7240-test)

# The programs the package puts into /usr/bin; each comes with its manual page in section 1.
set(vorn_programs)
if(VORN_TOOLS)
    list(APPEND vorn_programs vorn7240)
endif()
if(VORN_WINDOW)
    list(APPEND vorn_programs vorn7240-test vorn7240-test-sim)
endif()
# The same programs over libftdi1 and libusb, where that build is made (Linux with libftdi1).
foreach(program vorn7240-ftdi vorn7240-test-ftdi)
    if(TARGET ${program})
        list(APPEND vorn_programs ${program})
    endif()
endforeach()
# Packages the programs need beyond the shared libraries they link, which dpkg-shlibdeps finds
# by itself: a library loaded at run time, for instance.
set(vorn_package_depends)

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

    # Full RELRO: the dynamic linker resolves every symbol at start and then makes the offset
    # table read-only, so a stray write cannot redirect a library call.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        foreach(program IN LISTS vorn_programs)
            target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
        endforeach()
    endif()

    # The release date is the changelog's latest entry: the manual pages carry it, and help2man
    # takes it instead of the day of the build, so that a rebuild makes the same pages.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_packaging}/changelog)
    file(STRINGS ${vorn_packaging}/changelog vorn_changelog_dates REGEX "^ -- .*>  ")
    set(failed 1)
    if(vorn_changelog_dates)
        list(GET vorn_changelog_dates 0 vorn_release)
        string(REGEX REPLACE "^ -- .*>  " "" vorn_release "${vorn_release}")
        execute_process(COMMAND date -u -d "${vorn_release}" +%s
            OUTPUT_VARIABLE vorn_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed)
        execute_process(COMMAND date -u -d "${vorn_release}" +%Y-%m-%d
            OUTPUT_VARIABLE VORN_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(failed)
        message(FATAL_ERROR "packaging/changelog: its latest entry has no trailer line with a "
            "date that date(1) reads (\" -- Name <address>  Fri, 18 Dec 2026 05:00:00 +0000\")")
    endif()

    # Manual pages and changelog go in compressed as Debian wants them: gzip -9n, which leaves
    # out the file's name and time so that the same text gives the same bytes.
    find_program(VORN_GZIP gzip REQUIRED)
    find_program(VORN_HELP2MAN help2man)
    set(vorn_man ${CMAKE_BINARY_DIR}/man)
    set(vorn_doc ${CMAKE_BINARY_DIR}/doc)
    set(vorn_compressed)
    foreach(program IN LISTS vorn_programs)
        if(program STREQUAL vorn7240)
            # From the program's own help, so that the page lists exactly the options it takes.
            if(NOT VORN_HELP2MAN OR CMAKE_CROSSCOMPILING)
                message(WARNING "help2man not found or the programs not runnable here: no manual "
                    "page for vorn7240, and the package lacks it")
                continue()
            endif()
            add_custom_command(OUTPUT ${vorn_man}/vorn7240.1
                COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_man}
                COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${vorn_release_epoch}
                    ${VORN_HELP2MAN} --no-info --section=1 --manual "User Commands"
                    --include=${vorn_packaging}/man/vorn7240.h2m --output=${vorn_man}/vorn7240.1
                    "sh ${vorn_packaging}/man/vorn7240-help.sh $<TARGET_FILE:vorn7240>"
                DEPENDS vorn7240 ${vorn_packaging}/man/vorn7240.h2m
                    ${vorn_packaging}/man/vorn7240-help.sh ${vorn_packaging}/changelog
                COMMENT "Manual page of vorn7240 from its help"
                VERBATIM)
        else()
            configure_file(${vorn_packaging}/man/${program}.1.in ${vorn_man}/${program}.1 @ONLY)
        endif()
        add_custom_command(OUTPUT ${vorn_man}/${program}.1.gz
            COMMAND ${VORN_GZIP} -9nkf ${vorn_man}/${program}.1
            DEPENDS ${vorn_man}/${program}.1
            VERBATIM)
        list(APPEND vorn_compressed ${vorn_man}/${program}.1.gz)
        install(FILES ${vorn_man}/${program}.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
    endforeach()

    # The package is its own upstream (a native package), so its changelog is changelog.gz.
    configure_file(${vorn_packaging}/changelog ${vorn_doc}/changelog COPYONLY)
    add_custom_command(OUTPUT ${vorn_doc}/changelog.gz
        COMMAND ${VORN_GZIP} -9nkf ${vorn_doc}/changelog
        DEPENDS ${vorn_doc}/changelog
        VERBATIM)
    list(APPEND vorn_compressed ${vorn_doc}/changelog.gz)
    add_custom_target(vorn_package_documents ALL DEPENDS ${vorn_compressed})
    install(FILES ${vorn_doc}/changelog.gz ${vorn_packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT programs)
endif()

set(CPACK_PACKAGE_VENDOR "VORN bench tools")
set(CPACK_PACKAGE_CONTACT "VORN bench tools <bench-tools@vorn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vorn7240-test)
set(CPACK_STRIP_FILES ON)
# What strip leaves that a program does not need (the compiler's .comment, the .note section);
# the build id stays, so a crash can still be matched with the build's debug information.
set(CPACK_VORN_STRIP "${CMAKE_STRIP}")
set(CPACK_VORN_PROGRAMS "${vorn_programs}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
# Under /usr whatever the tree's own install prefix, so that any build tree gives the same package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${vorn_package_depends})
# Lines of at most 80 characters; an empty line parts the paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Finds VORN-7240 / VORN-7241 modules on USB, connects, shows their\n\
identification and device status and exercises every function; an automatic\n\
module test with reports and a history of results; a command-line program for\n\
scripts.\n\
\n\
The FTDI D2XX library is not included: install it from its vendor.\n\
vorn7240-test-sim and vorn7240 --sim run on simulated modules and need no\n\
hardware.")
# The D2XX library comes from its vendor, not from a Debian package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
