# Runs inside `cpack -G DEB` on the staging copy of the install, before it is packed: adds what
# Debian's policy asks of every package and an install from source has no use for.
#   - the manual pages compressed with gzip -9n (no name or time in the header, so the same
#     sources give the same package);
#   - the changelog (a native package's changelog.gz: the version has no Debian revision);
#   - the copyright notice.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(man ${root}/${CPACK_TABULIX_MANDIR}/man1)
set(doc ${root}/${CPACK_TABULIX_DOCDIR})

function(gzip_file file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "DebianFiles.cmake: gzip failed on ${file}")
  endif()
endfunction()

foreach(page tabulix.1 tabulix-sheets.1)
  if(NOT EXISTS ${man}/${page})
    message(FATAL_ERROR "DebianFiles.cmake: no manual page at ${man}/${page}")
  endif()
  gzip_file(${man}/${page})
endforeach()

# The changelog's date line wants RFC 5322 time; the release is named by its day only.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" day "${CPACK_TABULIX_RELEASE_DATE}")
if(NOT day)
  message(FATAL_ERROR "DebianFiles.cmake: release date ${CPACK_TABULIX_RELEASE_DATE} is not YYYY-MM-DD")
endif()
execute_process(COMMAND date -u -R -d "${CPACK_TABULIX_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DebianFiles.cmake: date cannot read ${CPACK_TABULIX_RELEASE_DATE}")
endif()
file(WRITE ${doc}/changelog
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${stamp}\n")
gzip_file(${doc}/changelog)

file(COPY_FILE ${CPACK_TABULIX_COPYRIGHT} ${doc}/copyright)
file(CHMOD ${doc}/changelog.gz ${doc}/copyright ${man}/tabulix.1.gz ${man}/tabulix-sheets.1.gz
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
