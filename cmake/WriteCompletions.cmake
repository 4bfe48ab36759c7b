# cmake -DBINARY=path/to/droidtail -DOUTPUT_DIR=dir -P WriteCompletions.cmake
# Writes the completion scripts that the binary prints for each shell.
# A sanitizer build's binary runs here too: LeakSanitizer cannot work under ptrace
# (some sandboxes) and would fail the build; the test suite is where leaks are looked for.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
foreach(shell_and_file "bash;droidtail.bash" "zsh;_droidtail" "fish;droidtail.fish")
  list(GET shell_and_file 0 shell)
  list(GET shell_and_file 1 name)
  execute_process(COMMAND "${BINARY}" "--completion=${shell}" OUTPUT_FILE "${OUTPUT_DIR}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BINARY} --completion=${shell} failed: ${status}")
  endif()
endforeach()
