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
    map.obj.xml 127bf5e8191b036cc0be45bec84d475055d0af66ba1210c830ccd5d7a299f7d6
    terrain.height.grid e59776a6aa3affb6d407b821270d8dda61455c33e0d8e8f651cb751e2ae24f56
    terrain.terrain.grid e351e9baeea628f472aebb5919fa6111e8d2dd89d1cefee78d55fa50af673cd2
    preview.bmp 8445a5b9345a87c49f6d6f1d92aa14b9fc950326546ba9a743320dd82bd46671)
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
