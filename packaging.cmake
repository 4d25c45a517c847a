# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# `make package`: a Debian package of the programs, the driver library and its
# header, the desktop entries, icon, metainfo and man pages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME 7segment)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The 7segment developers")
set(CPACK_PACKAGE_CONTACT "The 7segment developers <maintainers@7segment.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four digits on a seven-segment LED board on the parallel port")
set(CPACK_PACKAGE_DESCRIPTION "7segment shows a four-digit decimal number on a multiplexed\n\
seven-segment LED display that hangs on an interface board wired to a PC\n\
parallel port, driving the board purely from software. It comes with its own\n\
port driver library (liblptdll), a virtual board that shows what the program\n\
sends, and 7segment-show, which puts numbers or the time on the board from a\n\
script.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library's dependencies and Qt's, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# The window needs a font; the form is laid out for Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})
include(CPack)
