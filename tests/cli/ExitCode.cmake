# Runs PROGRAM with ARGS ("|"-separated) and fails unless it exits with EXPECTED. With ABSENT, the
# run must also leave no file at that path (it is removed first).
string(REPLACE "|" ";" args "${ARGS}")
if(ABSENT)
    file(REMOVE "${ABSENT}")
endif()
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT "${result}" STREQUAL "${EXPECTED}")
    message(FATAL_ERROR "exit code ${result}, expected ${EXPECTED}\n${out}\n${err}")
endif()
if(ABSENT AND EXISTS "${ABSENT}")
    file(REMOVE "${ABSENT}")
    message(FATAL_ERROR "the run left ${ABSENT} behind\n${out}\n${err}")
endif()
message("${out}")
