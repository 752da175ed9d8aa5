# cmake -DPROGRAM=... -DLINKER_MAP=... -DOUTPUT=... -P MapFile.cmake
# Writes the symbol map of a linked program (MapFile.awk) beside it.
execute_process(COMMAND nm -n -C --defined-only ${PROGRAM} OUTPUT_FILE ${OUTPUT}.nm RESULT_VARIABLE nmResult)
if(NOT nmResult EQUAL 0)
  message(WARNING "nm failed on ${PROGRAM}: the crash report will name no functions")
  file(REMOVE ${OUTPUT}.nm)
  return()
endif()
if(NOT EXISTS ${LINKER_MAP})
  file(WRITE ${LINKER_MAP} "")
endif()
execute_process(COMMAND awk -f ${CMAKE_CURRENT_LIST_DIR}/MapFile.awk ${LINKER_MAP} ${OUTPUT}.nm
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE awkResult)
file(REMOVE ${OUTPUT}.nm)
if(NOT awkResult EQUAL 0)
  message(WARNING "the map file of ${PROGRAM} could not be written")
endif()
