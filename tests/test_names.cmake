# Fails when a listed test name carries a parameter's printed value ("GetParam() = ...",
# "16-byte object <...>"): such names hold pointers and change from build to build.
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*(GetParam|-byte object)[^\n]*" bad "${listing}")
if(bad)
  list(LENGTH bad count)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "${count} test names carry a printed parameter value; give the suite a "
                      "name generator:\n${bad}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+:" all "${listing}")
list(LENGTH all count)
message(STATUS "${count} test names, none with a printed parameter value")
