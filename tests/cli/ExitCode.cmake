# Runs PROGRAM with ARGS ("|"-separated) and fails unless it exits with EXPECTED.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT "${result}" STREQUAL "${EXPECTED}")
    message(FATAL_ERROR "exit code ${result}, expected ${EXPECTED}\n${out}\n${err}")
endif()
message("${out}")
