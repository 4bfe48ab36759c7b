# Reads name, version and description from the [project] table of project.toml,
# the file that the program itself reads at run time, so that the package and
# the man page carry the same version as `droidtail -v`. Sets
# DROIDTAIL_PROJECT_NAME, DROIDTAIL_PROJECT_VERSION and DROIDTAIL_PROJECT_DESCRIPTION,
# and for the Debian package DROIDTAIL_PROJECT_MAINTAINER, _COPYRIGHT and _LICENSE,
# in the caller's scope and configures again when the file changes.
function(droidtail_read_project_metadata file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(STRINGS "${file}" lines)
  set(in_project FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*\\[([^]]*)\\]")
      string(STRIP "${CMAKE_MATCH_1}" table)
      if(table STREQUAL "project")
        set(in_project TRUE)
      else()
        set(in_project FALSE)
      endif()
    elseif(in_project AND line MATCHES "^[ \t]*(name|version|description|maintainer|copyright|license)[ \t]*=[ \t]*\"([^\"]*)\"")
      string(TOUPPER "${CMAKE_MATCH_1}" key)
      set(DROIDTAIL_PROJECT_${key} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(found_${key} TRUE)
    endif()
  endforeach()
  foreach(key NAME VERSION)
    if(NOT found_${key})
      message(FATAL_ERROR "${file}: no ${key} in its [project] table")
    endif()
  endforeach()
endfunction()
