# What the tests of the man page, the completions and the installation look at
# (included from the top level after tests/, whose glob makes the targets).
foreach(test completion_test install_e2e_test)
  if(TARGET ${test})
    add_dependencies(${test} droidtail_man_page droidtail_completions)
    target_compile_definitions(${test} PRIVATE
      DROIDTAIL_MAN_PAGE="${PROJECT_BINARY_DIR}/packaging/droidtail.1"
      DROIDTAIL_COMPLETION_DIR="${PROJECT_BINARY_DIR}/packaging/completions"
      DROIDTAIL_BUILD_DIR="${PROJECT_BINARY_DIR}"
      DROIDTAIL_CMAKE="${CMAKE_COMMAND}"
      DROIDTAIL_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
      DROIDTAIL_ZSH_COMPLETION_DIR="${DROIDTAIL_ZSH_COMPLETION_DIR}")
  endif()
endforeach()
