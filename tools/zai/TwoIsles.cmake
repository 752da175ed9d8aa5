# Run by CTest: cmake -DZAI=... -DZRMG=... -DRUN=... -DWORK=... -P TwoIsles.cmake
# zrmg makes the "twoisles" map; zai finds its two land masses (two coasts
# apart), the sea and the lake (one coast each side), and no area for the islet.
file(REMOVE_RECURSE ${WORK}/twoisles)
execute_process(COMMAND ${ZRMG} twoisles 3 ${WORK}/twoisles -size=8192 -teams=1,2 -races=0,1 WORKING_DIRECTORY ${RUN}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zrmg: status ${status}: ${out} ${err}")
endif()
execute_process(COMMAND ${ZAI} ${WORK}/twoisles -bmp=${WORK}/twoisles_areas.bmp RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zai: status ${status}: ${err}")
endif()
file(WRITE ${WORK}/twoisles_analysis.txt "${out}")
string(REGEX MATCHALL "\nLSA [0-9]+ land [^\n]*" land "${out}")
string(REGEX MATCHALL "\nLSA [0-9]+ water [^\n]*" water "${out}")
list(LENGTH land lands)
list(LENGTH water waters)
if(NOT lands EQUAL 2 OR NOT waters EQUAL 2)
  message(FATAL_ERROR "want two land and two water areas: [${out}]")
endif()
# Each land mass touches the sea; across it they are two coasts apart.
string(REGEX MATCH "\nLSA [0-9]+ land [^\n]*dists \\[[^]]*2[^]]*\\]" across "${out}")
if(across STREQUAL "")
  message(FATAL_ERROR "no land two coasts from the other: [${out}]")
endif()
# The lake touches one land mass only.
string(REGEX MATCH "\nLSA [0-9]+ water coverage [0-9]+ adj \\[[0-9]+\\]" lake "${out}")
if(lake STREQUAL "")
  message(FATAL_ERROR "no lake: [${out}]")
endif()
