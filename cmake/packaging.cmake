# The Debian package: `cmake --build build --target package` writes hivemeter_<version>_<arch>.deb
# into the build folder. Its library dependencies are computed from the binaries (dpkg-shlibdeps).
include(GNUInstallDirs)

# What every Debian package carries beside its files: the copyright and a changelog (named as a
# native package's: the version has no Debian revision).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/hivemeter)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(hm_debian_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hivemeter)
set(CPACK_PACKAGE_VENDOR "Hivemeter developers")
set(CPACK_PACKAGE_CONTACT "Hivemeter developers <contact@hivemeter.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch and control many BOINC clients at once")
set(CPACK_PACKAGE_DESCRIPTION
    "Hivemeter watches any number of BOINC volunteer-computing clients over
their GUI RPC interface and shows, in one window, their projects, tasks,
hosts, transfers, messages, disk usage and finished work. It sends them
the commands a BOINC manager offers, to one computer, a selection or all
of them, and keeps a daily log of every finished task.
.
The package also holds hivemeter-collector, which watches the same
computers without a window, logs their finished tasks and serves
Prometheus metrics; it comes with a systemd user unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://hivemeter.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts of dialogs and buttons in the user's language; the BOINC client to watch.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS boinc-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
