# What `cmake --install` puts beside bomcut-cli on a POSIX system. The Debian package is made
# from these by debian/ (dpkg-buildpackage), which adds its own changelog and lintian override.
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(BOMCUT_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/bomcut-cli.1.gz)
# -n: no name or time in the header, so the same page always packs to the same bytes.
add_custom_command(OUTPUT ${BOMCUT_MAN_PAGE}
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.1
                           > ${BOMCUT_MAN_PAGE}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.1 VERBATIM)
set(BOMCUT_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${BOMCUT_CHANGELOG}
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${BOMCUT_CHANGELOG}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md VERBATIM)
# The same page in Russian, as bomcut-cli speaks it in a Russian locale.
set(BOMCUT_RUSSIAN_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/ru/bomcut-cli.1.gz)
add_custom_command(OUTPUT ${BOMCUT_RUSSIAN_MAN_PAGE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/ru
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/ru/bomcut-cli.1
                           > ${BOMCUT_RUSSIAN_MAN_PAGE}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/ru/bomcut-cli.1 VERBATIM)
add_custom_target(package_docs ALL
                  DEPENDS ${BOMCUT_MAN_PAGE} ${BOMCUT_RUSSIAN_MAN_PAGE} ${BOMCUT_CHANGELOG})

install(FILES ${BOMCUT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BOMCUT_RUSSIAN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
# A machine-readable copyright file: bomcut's own license and that of what is compiled in.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli)
install(FILES ${BOMCUT_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bomcut-cli)
install(FILES ${PROJECT_SOURCE_DIR}/docs/bomcut-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME bomcut-cli)
