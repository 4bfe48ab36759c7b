# cmake -DHELP2MAN=... -DBINARY=droidtail -DWRAPPER=help2man/droidtail -DINCLUDE=droidtail.h2m
#       -DNAME="one-line description" -DOUTPUT=droidtail.1 -P WriteManPage.cmake
# Runs help2man on the wrapper (packaging/help-for-man.sh) that reads the binary's
# own --help and --version, then turns the wrapper's @BR@ marks into line breaks.
# A sanitizer build's binary runs here too: LeakSanitizer cannot work under ptrace
# (some sandboxes) and would fail the build; the test suite is where leaks are looked for.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DROIDTAIL_BINARY=${BINARY}"
          "${HELP2MAN}" --no-info --section=1 "--name=${NAME}" "--include=${INCLUDE}" "--output=${OUTPUT}.tmp"
          "${WRAPPER}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
file(READ "${OUTPUT}.tmp" page)
string(REGEX REPLACE "\n@BR@ " "\n.br\n" page "${page}")
if(page MATCHES "@BR@")
  message(FATAL_ERROR "a line break mark of the help was left where help2man put it: ${OUTPUT}.tmp")
endif()
file(WRITE "${OUTPUT}" "${page}")
file(REMOVE "${OUTPUT}.tmp")
