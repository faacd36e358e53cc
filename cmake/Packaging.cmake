# The suite's Debian package: everything the install rules put into the prefix, under
# /opt/folvane-viewer, with the maintainer script that finishes the installation.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME folvane-viewer)
set(CPACK_PACKAGE_VERSION ${FOLVANE_SUITE_VERSION})
set(CPACK_PACKAGE_VENDOR "HARVENKO")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Folvane Viewer, the reader of the maker's manuals")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/folvane-viewer)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Folvane Viewer developers <folvane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, gpgv")
# The maintainer scripts: the installer's checks before the files are unpacked (preinst),
# the end of the installation (postinst), the removal's checks and clean-up (prerm) and
# its end after the files are gone (postrm).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
foreach(script preinst postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in ${PROJECT_BINARY_DIR}/packaging/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
