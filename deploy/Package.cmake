# The Debian package, made by CPack from the same install rules as `cmake --install`, so the
# package holds exactly what an install from source puts in place. scripts/package.sh configures
# a build with the prefix /usr and runs `cpack -G DEB`; the version is the project's own.
#
# What Debian wants on top of the install (compressed manual pages, the changelog and the
# copyright notice in the documentation folder) is added to the package's staging copy only
# (deploy/DebianFiles.cmake), so an install from source stays as it was.
#
# The caches of the MIME types, the desktop entries and the icons are rebuilt by the file
# triggers of shared-mime-info, desktop-file-utils and the icon cache's package, which watch
# /usr/share/mime/packages, /usr/share/applications and /usr/share/icons/hicolor: the package
# needs no maintainer scripts of its own.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabulix)
set(CPACK_PACKAGE_VENDOR Tabulix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tabulix Converter developers <support@tabulix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of spreadsheet workbooks to plain text")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tabulix)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)
# A build tree's umask must not reach the package: Debian wants 0755 folders.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tabulix_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tabulix.example")
# Run-time dependencies come from the libraries the programs link (dpkg-shlibdeps). The window
# also needs Qt's platform plugins, which libqt6gui6 only recommends; the help and the failure
# notice open through xdg-open. Both are recommendations: a console run needs neither, so a
# server or container installed without recommendations stays small.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, xdg-utils")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tabulix Converter turns spreadsheet workbooks (.xlsx, .xlsm, .xlsb, .xls
and their kin, and OpenDocument spreadsheets) into plain text files, one
text file per workbook, with several worker threads. Each cell is written
as the spreadsheet shows it; formulas saved without values are calculated.
.
It runs from a window or from the console (PureConsole=1), keeps a log
line per workbook, and lets many machines share one job by shards.
The package also holds tabulix-sheets, which prints one workbook as text.")

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
# Read by DebianFiles.cmake, which runs inside cpack with only CPACK_* variables at hand.
set(CPACK_TABULIX_RELEASE_DATE ${TABULIX_RELEASE_DATE})
set(CPACK_TABULIX_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_TABULIX_DOCDIR ${TABULIX_INSTALL_HELPDIR})
set(CPACK_TABULIX_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)

include(CPack)
