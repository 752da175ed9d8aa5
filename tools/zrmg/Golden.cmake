# Run by CTest: cmake -DTOOL=... -DRUN=... -DOUT=... -P Golden.cmake
# Two processes make the map of one template and seed: their folders must be
# byte-identical and match the pinned hashes. A missing template fails with
# status 1 naming the error word, the file and the line.
file(REMOVE_RECURSE ${OUT})
foreach(n 1 2)
  execute_process(COMMAND ${TOOL} continent 7 ${OUT}/map${n} -size=8192 WORKING_DIRECTORY ${RUN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrmg run ${n}: status ${status}: ${out} ${err}")
  endif()
endforeach()
set(golden
    map.obj.xml 07081f2e39153881705363c1c821706a3eff0f5fa3d7545723df9943ef9e3d44
    terrain.height.grid 8d3875aae5e2f3398bd4bede22af317426153f0d1cda1e48c8889f3ba613e0a2
    terrain.terrain.grid 7c0aa82942f09426d7e33ac4252121bbb341a948d1ddea9b2a3b60c18415413a
    terrain.decor.grid c50b07905c59bb259f952cab402e04c4e6cc639e3b32643b92f36d48f0f55b08
    preview.bmp e26510598fa0ba0420e913fa898485a2edbc6c014cfce30ab4bb7e92e9bb5097)
file(GLOB files RELATIVE ${OUT}/map1 ${OUT}/map1/*)
list(LENGTH files count)
if(count LESS 9)
  message(FATAL_ERROR "zrmg wrote only ${files}")
endif()
foreach(f ${files})
  file(SHA256 ${OUT}/map1/${f} one)
  file(SHA256 ${OUT}/map2/${f} two)
  if(NOT one STREQUAL two)
    message(FATAL_ERROR "${f} differs between two runs")
  endif()
  list(FIND golden ${f} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET golden ${at} want)
    if(NOT one STREQUAL want)
      message(FATAL_ERROR "${f}: ${one}, pinned ${want}")
    endif()
  endif()
endforeach()
execute_process(COMMAND ${TOOL} nothing 7 ${OUT}/bad WORKING_DIRECTORY ${RUN}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^zrmg: [A-Z]+ data/randommap/nothing.rm.xml:[0-9]+\n$")
  message(FATAL_ERROR "zrmg with a missing template: status ${status}, stderr [${err}]")
endif()
file(REMOVE_RECURSE ${OUT})
