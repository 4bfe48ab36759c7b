# Included by `cmake --install` (packaging/CMakeLists.txt sets the variables): installs
# the man page and the completion scripts that the build wrote, and writes them afresh
# from the built binary when they are missing or older than it, as after a build of the
# binary alone (./scripts/run-sample.sh). Fresh ones go to a temporary folder, never into
# the build tree, so that an install as root leaves no file there that the user cannot
# overwrite at the next build.
#
# Variables: DROIDTAIL_BINARY, DROIDTAIL_MAN_PAGE and DROIDTAIL_MAN_INPUTS (what the page
# is made from), DROIDTAIL_COMPLETION_DIR, the arguments of WriteManPage.cmake
# (DROIDTAIL_HELP2MAN, DROIDTAIL_WRAPPER, DROIDTAIL_H2M, DROIDTAIL_NAME) and the
# destinations relative to the prefix (DROIDTAIL_MAN_DEST, DROIDTAIL_BASH_DEST,
# DROIDTAIL_ZSH_DEST, DROIDTAIL_FISH_DEST).

# True in `out` when every file of `outputs` exists and is newer than every one of `inputs`.
function(droidtail_outputs_fresh out outputs inputs)
  foreach(output IN LISTS outputs)
    foreach(input IN LISTS inputs)
      # IS_NEWER_THAN is also true when either is missing or both have the same time.
      if(NOT EXISTS "${output}" OR "${input}" IS_NEWER_THAN "${output}")
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# Runs a cmake script with -D definitions and stops the install when it fails.
function(droidtail_run_script script)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${script}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing what the install needs failed: ${script} (${status})")
  endif()
endfunction()

if(NOT EXISTS "${DROIDTAIL_BINARY}")
  message(FATAL_ERROR "${DROIDTAIL_BINARY} is not built: build it first (cmake --build)")
endif()
set(scripts_dir "${CMAKE_CURRENT_LIST_DIR}")
set(temp_dir "")
set(man_page "${DROIDTAIL_MAN_PAGE}")
set(completion_dir "${DROIDTAIL_COMPLETION_DIR}")
set(completions "${completion_dir}/droidtail.bash" "${completion_dir}/_droidtail" "${completion_dir}/droidtail.fish")

droidtail_outputs_fresh(man_fresh "${man_page}" "${DROIDTAIL_BINARY};${DROIDTAIL_MAN_INPUTS}")
droidtail_outputs_fresh(completions_fresh "${completions}" "${DROIDTAIL_BINARY}")
if(NOT man_fresh OR NOT completions_fresh)
  execute_process(COMMAND mktemp -d RESULT_VARIABLE status OUTPUT_VARIABLE temp_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mktemp -d failed: no temporary folder for the man page and the completions")
  endif()
endif()
if(NOT man_fresh)
  message(STATUS "Writing the man page from ${DROIDTAIL_BINARY}")
  set(man_page "${temp_dir}/droidtail.1")
  droidtail_run_script("${scripts_dir}/WriteManPage.cmake" "-DHELP2MAN=${DROIDTAIL_HELP2MAN}"
                       "-DBINARY=${DROIDTAIL_BINARY}" "-DWRAPPER=${DROIDTAIL_WRAPPER}" "-DINCLUDE=${DROIDTAIL_H2M}"
                       "-DNAME=${DROIDTAIL_NAME}" "-DOUTPUT=${man_page}")
endif()
if(NOT completions_fresh)
  message(STATUS "Writing the completions from ${DROIDTAIL_BINARY}")
  set(completion_dir "${temp_dir}/completions")
  droidtail_run_script("${scripts_dir}/WriteCompletions.cmake" "-DBINARY=${DROIDTAIL_BINARY}"
                       "-DOUTPUT_DIR=${completion_dir}")
endif()

# The destinations relative to the prefix, absolute ones as they are. file(INSTALL) runs
# at the top level: it notes what it installs in the install manifest of this scope.
foreach(kind MAN BASH ZSH FISH)
  set(dest "${DROIDTAIL_${kind}_DEST}")
  if(NOT IS_ABSOLUTE "${dest}")
    set(dest "${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  set(${kind}_dest "${dest}")
endforeach()
file(INSTALL DESTINATION "${MAN_dest}" TYPE FILE FILES "${man_page}")
file(INSTALL DESTINATION "${BASH_dest}" TYPE FILE FILES "${completion_dir}/droidtail.bash" RENAME droidtail)
file(INSTALL DESTINATION "${ZSH_dest}" TYPE FILE FILES "${completion_dir}/_droidtail")
file(INSTALL DESTINATION "${FISH_dest}" TYPE FILE FILES "${completion_dir}/droidtail.fish")
if(temp_dir)
  file(REMOVE_RECURSE "${temp_dir}")
endif()
