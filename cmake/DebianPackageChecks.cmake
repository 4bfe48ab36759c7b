# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it stages anything: refuses a Debian
# package that would install under another prefix than /usr (/usr/local belongs to the
# local administrator, not to packages) or that lacks what its control and copyright
# files say (cmake/DebianPackageFiles.cmake writes them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "the Debian package installs under /usr, but this build is configured for "
                      "${CPACK_PACKAGING_INSTALL_PREFIX}: configure with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(scripts/package.sh does)")
endif()
foreach(field MAINTAINER COPYRIGHT LICENSE)
  if(NOT CPACK_DROIDTAIL_${field})
    string(TOLOWER "${field}" key)
    message(FATAL_ERROR "project.toml has no ${key} in its [project] table: the Debian package needs one")
  endif()
endforeach()
