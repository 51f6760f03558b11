# The Debian package: `cpack -G DEB` in the build folder makes booklist_VERSION_ARCH.deb with
# the program, its PDF module and its manual page, gzipped as Debian policy asks.
set(CPACK_PACKAGE_NAME booklist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paper listing of a checkbook year file")
set(CPACK_PACKAGE_DESCRIPTION
    "booklist prints the listing of one year of a checkbook, kept in a year file of\n128-byte records (1987CKBK.DAT, ...) that older checkbook software wrote. It asks for\nthe year and the drive letter, and sends the listing to the print spooler, a\nprinter port, a file or a PDF.")
set(BOOKLIST_MAINTAINER "booklist maintainers <booklist@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${BOOKLIST_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program and its PDF module link (libc, libstdc++; cairo, pango and
# fontconfig for pdf:) give the Depends line; lp is what an unset BOOKLIST_LPT1 prints through.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "printer-driver-cups-pdf")

# The install rules put the manual page in as it is; in the package it is compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_gzip_man.cmake)

set(CPACK_GENERATOR DEB)
include(CPack)
