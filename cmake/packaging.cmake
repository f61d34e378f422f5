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
# The same page in Russian, as bomcut-cli speaks it in a Russian locale.
set(BOMCUT_RUSSIAN_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/ru/bomcut-cli.1.gz)
add_custom_command(OUTPUT ${BOMCUT_RUSSIAN_MAN_PAGE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/ru
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/ru/bomcut-cli.1
                           > ${BOMCUT_RUSSIAN_MAN_PAGE}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/ru/bomcut-cli.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${BOMCUT_MAN_PAGE} ${BOMCUT_RUSSIAN_MAN_PAGE})

set(BOMCUT_PACKAGE_MAINTAINER "The bomcut developers <packages@bomcut.example.org>"
    CACHE STRING "Maintainer named in the Debian package")
# The package's own revision, after the upstream version: 1.0.0-1 is the first package of 1.0.0.
set(BOMCUT_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package")

# The package's changelog names the version and when it was made: SOURCE_DATE_EPOCH when set
# (string(TIMESTAMP) reads it), so that a release always packs the same bytes.
string(TIMESTAMP BOMCUT_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(BOMCUT_DEBIAN_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian)
file(WRITE ${BOMCUT_DEBIAN_CHANGELOG}.in
"bomcut-cli (${PROJECT_VERSION}-${BOMCUT_PACKAGE_REVISION}) unstable; urgency=medium

  * Package of bomcut ${PROJECT_VERSION}; changelog.gz says what changed.

 -- ${BOMCUT_PACKAGE_MAINTAINER}  ${BOMCUT_PACKAGE_DATE}
")
configure_file(${BOMCUT_DEBIAN_CHANGELOG}.in ${BOMCUT_DEBIAN_CHANGELOG} COPYONLY)
foreach(pair "${BOMCUT_DEBIAN_CHANGELOG}|changelog.Debian.gz"
             "${PROJECT_SOURCE_DIR}/CHANGELOG.md|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${CMAKE_CURRENT_BINARY_DIR}/${name}
                     DEPENDS ${source} VERBATIM)
  list(APPEND BOMCUT_PACKAGE_DOCS ${CMAKE_CURRENT_BINARY_DIR}/${name})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${BOMCUT_PACKAGE_DOCS})

install(FILES ${BOMCUT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BOMCUT_RUSSIAN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
# A machine-readable copyright file: bomcut's own license and those of what is linked in.
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian-copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli RENAME copyright)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli)
# What only a Debian package has: a plain `cmake --install` leaves them out, CPack puts them in.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME bomcut-cli
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME bomcut-cli)

set(CPACK_GENERATOR DEB)
# One package of everything: the files installed by default and the Debian ones.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};bomcut;Unspecified;/"
                                 "${CMAKE_BINARY_DIR};bomcut;debian;/")
set(CPACK_PACKAGE_NAME bomcut-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BOMCUT_PACKAGE_REVISION})
set(CPACK_PACKAGE_VENDOR "The bomcut developers")
set(CPACK_PACKAGE_CONTACT ${BOMCUT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remove or add the UTF-8 byte-order mark of files, in place")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bomcut-cli finds files that begin with the UTF-8 byte-order mark (EF BB BF)\n\
and removes those three bytes inside each file, leaving the rest untouched.\n\
Folders are searched by name masks; a file reached twice is stripped once;\n\
--check lists marked files without changing them, for scripts and CI;\n\
--add puts the mark in front of UTF-8 text, and --editorconfig does what\n\
the .editorconfig files of a tree declare.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${BOMCUT_ABOUT_PROJECT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
