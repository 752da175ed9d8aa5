# Run by CTest: cmake -DZVS=... -DFIXTURES=... -DWORK=... -P Disasm.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# zvs --disasm prints the listing of the compiled block and exits 0.
execute_process(COMMAND ${ZVS} --disasm ${FIXTURES}/disasm/small.vs RESULT_VARIABLE status
                OUTPUT_FILE ${WORK}/small.dis ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zvs --disasm: status ${status}, expected 0: ${message}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIXTURES}/disasm/small.dis ${WORK}/small.dis
                RESULT_VARIABLE different)
if(NOT different EQUAL 0)
  message(FATAL_ERROR "zvs --disasm: the listing differs from ${FIXTURES}/disasm/small.dis")
endif()

# A compile error and a missing file exit 1, a bad command line 2.
file(WRITE ${WORK}/bad.vs "// void\nWrite(;\n")
function(expect_status want)
  execute_process(COMMAND ${ZVS} ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE message)
  if(NOT status EQUAL want)
    message(FATAL_ERROR "zvs ${ARGN}: status ${status}, expected ${want}: ${message}")
  endif()
endfunction()
expect_status(1 --disasm ${WORK}/bad.vs)
expect_status(1 --disasm ${WORK}/missing.vs)
expect_status(2 --disasm)
expect_status(2 --disasm ${WORK}/bad.vs extra)
expect_status(2)
# Arguments after the script are the script's, options or not.
expect_status(0 ${FIXTURES}/result.vs -6)
expect_status(0 ${FIXTURES}/result.vs 6)
