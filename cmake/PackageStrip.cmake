# Run by cpack on the staged files before it packs them: the programs, already stripped of their
# symbols, also lose the compiler's .comment and the .note section, which nothing reads at run
# time. The build id (.note.gnu.build-id) stays.
if(NOT CPACK_VORN_STRIP)
    return()
endif()
foreach(program IN LISTS CPACK_VORN_PROGRAMS)
    file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/${program}")
    if(NOT staged)
        message(FATAL_ERROR "${program} is not among the staged files in ${CPACK_TEMPORARY_DIRECTORY}")
    endif()
    execute_process(COMMAND ${CPACK_VORN_STRIP} --remove-section=.comment --remove-section=.note
        ${staged} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "strip failed on ${staged}")
    endif()
endforeach()
