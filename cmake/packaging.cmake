# What `cmake --install` puts beside bomcut-cli on a POSIX system, and the Debian package
# that CPack makes of it.
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(BOMCUT_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/bomcut-cli.1.gz)
# -n: no name or time in the header, so the same page always packs to the same bytes.
add_custom_command(OUTPUT ${BOMCUT_MAN_PAGE}
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.1
                           > ${BOMCUT_MAN_PAGE}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${BOMCUT_MAN_PAGE})

install(FILES ${BOMCUT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli
        RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME bomcut-cli)

set(BOMCUT_PACKAGE_MAINTAINER "The bomcut developers <packages@bomcut.example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bomcut-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The bomcut developers")
set(CPACK_PACKAGE_CONTACT ${BOMCUT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remove or add the UTF-8 byte-order mark of files, in place")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bomcut-cli finds files that begin with the UTF-8 byte-order mark (EF BB BF)\n\
and removes those three bytes inside each file, leaving the rest untouched.\n\
Folders are searched by name masks; a file reached twice is stripped once;\n\
--check lists marked files without changing them, for scripts and CI;\n\
--add puts the mark in front of UTF-8 text, --editorconfig follows .editorconfig.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${BOMCUT_ABOUT_PROJECT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
