# Debian packages by CPack (scripts/package.sh): zelu-desktop with both programs and
# their desktop files, and zelu-testserver with the stand-in service. Library
# dependencies are worked out by dpkg-shlibdeps from the installed binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelu-desktop)
set(CPACK_PACKAGE_VENDOR "ZELU")
set(CPACK_PACKAGE_CONTACT "ZELU Desktop maintainers <desktop@zelu.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs testserver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Extended descriptions: lines of at most 80 characters (Debian policy 3.4.1).
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zelu-desktop)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Two-way folder sync with ZELU cloud storage
ZELU Desktop keeps local folders in two-way sync with your ZELU cloud
storage and with folders shared with you. zelu-desktop lives in the system
tray; zelu is the same client on the command line, with a systemd user
unit for servers.")
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_NAME zelu-testserver)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TESTSERVER_DESCRIPTION "Stand-in ZELU service for development and tests
zelu-testserver serves the desktop API and an approval page over HTTPS on
127.0.0.1, for trying ZELU Desktop without the real service.")

# Every package carries the copyright file and the changelog in its documentation
# folder; the changelog's newest entry must name the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^zelu-desktop \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/debian/changelog: the newest entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
                   COMMAND ${CMAKE_COMMAND} -E env sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" zelu_changelog
                           ${GZIP} ${PROJECT_SOURCE_DIR}/data/debian/changelog ${changelog_gz}
                   DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog VERBATIM)
add_custom_target(zelu_changelog ALL DEPENDS ${changelog_gz})
foreach(pair IN ITEMS "programs:zelu-desktop" "testserver:zelu-testserver")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# A stripped install (CPack's, or `cmake --install --strip`) also drops the sections
# that only record the compiler, as Debian's own packaging does.
foreach(pair IN ITEMS "programs:zelu" "programs:zelu-desktop" "testserver:zelu-testserver")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 program)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  " COMPONENT ${component})
endforeach()

include(CPack)
