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
    map.obj.xml d107850af1c90bb05c490f0b0e736b5b45bc92d89f71ea98aaa4b7b1baa63f83
    terrain.height.grid 1b00ed7c8f8540ec81032e29f3e30ce9735800bf13946817dc5da674e887b57f
    terrain.terrain.grid 8e4c32a19dc08fed75d4d155f3a88aa0df12cabf56a74b819c169edd6138b25f
    terrain.decor.grid c50b07905c59bb259f952cab402e04c4e6cc639e3b32643b92f36d48f0f55b08
    preview.bmp 8682c10871eb771bdd861ce8dfeeea8cb0b812a4079529c3e7b1b3534a6a43d9)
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
