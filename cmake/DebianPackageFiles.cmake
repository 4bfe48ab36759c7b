# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian package, before
# it is made: what Debian's policy asks of a package and a plain `cmake --install` needs
# not. The man page compressed, the copyright file and the changelog in
# /usr/share/doc/<package>/. cmake/DebianPackageChecks.cmake has checked the settings,
# which come from packaging/CMakeLists.txt as CPACK_DROIDTAIL_* variables.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# Runs gzip on `file` (replacing it by file.gz): best compression, no name or time
# stored, so the same input makes the same package.
function(droidtail_gzip file)
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

droidtail_gzip("${root}/share/man/man1/${CPACK_PACKAGE_NAME}.1")

file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/copyright" "${CPACK_PACKAGE_NAME}

Maintainer: ${CPACK_DROIDTAIL_MAINTAINER}

Copyright: ${CPACK_DROIDTAIL_COPYRIGHT}

License: ${CPACK_DROIDTAIL_LICENSE}
")

# A native package's changelog: one entry for the packaged version, dated at packaging
# time (SOURCE_DATE_EPOCH, when set, fixes that time).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog" "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Version ${CPACK_PACKAGE_VERSION} of ${CPACK_PACKAGE_NAME}.

 -- ${CPACK_DROIDTAIL_MAINTAINER}  ${date}
")
droidtail_gzip("${doc}/changelog")
