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

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zelu-desktop)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Two-way folder sync with ZELU cloud storage
ZELU Desktop keeps local folders in two-way sync with your ZELU cloud storage and
folders shared with you. zelu-desktop lives in the system tray; zelu is the same
client on the command line, with a systemd user unit for servers.")
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_NAME zelu-testserver)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TESTSERVER_DESCRIPTION "Stand-in ZELU service for development and tests
zelu-testserver serves the desktop API and an approval page over HTTPS on
127.0.0.1, for trying ZELU Desktop without the real service.")

include(CPack)
