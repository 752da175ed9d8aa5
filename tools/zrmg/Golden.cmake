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
    map.obj.xml 5516126a9be517a2c9cd7639f8b930997710e1cb425c14c652178d62939b3aaf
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
# Each content switch alone, and all of them, change the map in their own
# pinned way; no element of the shipped script is refused (-strict).
set(words decorations itemholders outposts ruins shipyards stonehenge strongholds teleports teutontents trees
    villages wildlife)
string(REPLACE ";" "," every "${words}")
set(switches
    decorations 680891c4f9594c83e173ecebcc6063393274f2f3c22c26295754d5a44322227c
    itemholders a174fd7ba735ac28c785dc459aac5a8ee5ab9f629c4789c954c2369aceb59f6c
    outposts dd722e61cd3a7f3d8b29d636a184eae49a412c93a3aa5714c295cb9bf2fae32a
    ruins 831e6833bb9b1d1c466e1d3e7186e1bfb6d2c3b09fd3f27d8b49973df3801d80
    shipyards 5d9f7ef3783fd0b06a56752ecca3dbfab4b6cdb2da60dbb08f76fcbafa94779b
    stonehenge 1814eb1b9b265dd2486b2bce3d0e4ec14ffb3eacf89007cf10249357296b4c83
    strongholds 9b5533f77554eb47c7161c2cb46dab058f96388ef24caeb37d2c199f895ef6a9
    teleports 98a749ed067d533bae1e2bec1cc8b8aab4c446634d2e4c8e420c076eeea73474
    teutontents 82b8ea6a9732da200b5160f1c0b01439be38f5df207edea88b5fd71347fab06c
    trees e422ba0136729649244b43a00979dffbe383cd4645797c95a26de8a59db34183
    villages 7e0a70eb5e5b323a30764afb6b21da679a7cd472d981a3bd181572dc85efcded
    wildlife ce3c430cfb35cc3947e70bb9b1fe6ae5509c8bb7ff236a010d6b14664f1e7e26
    ${every} e549cfb57596eede5c47af3f18404bf18f55f14c69f818a66fcd9896d271282e)
list(LENGTH switches n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET switches ${i} off)
  math(EXPR j "${i} + 1")
  list(GET switches ${j} want)
  file(REMOVE_RECURSE ${OUT}/off)
  execute_process(COMMAND ${TOOL} continent 7 ${OUT}/off -size=8192 -strict -no=${off} WORKING_DIRECTORY ${RUN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrmg -no=${off}: status ${status}: ${out} ${err}")
  endif()
  set(all "")
  foreach(f map.obj.xml terrain.decor.grid terrain.height.grid terrain.terrain.grid)
    file(SHA256 ${OUT}/off/${f} one)
    string(APPEND all "${one}")
  endforeach()
  string(SHA256 got "${all}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "zrmg -no=${off}: ${got}, pinned ${want}")
  endif()
endforeach()

# The draws of the map with everything left out: the first ones against the
# committed list, all of them by count and digest.
execute_process(COMMAND ${TOOL} continent 7 ${OUT}/off -size=8192 -draws -no=${every} WORKING_DIRECTORY ${RUN}
                RESULT_VARIABLE status OUTPUT_FILE ${OUT}/draws.txt ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zrmg -draws: status ${status}: ${err}")
endif()
file(STRINGS ${OUT}/draws.txt draws REGEX "^Rnd")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/continent-7-draws.txt listed)
list(LENGTH draws count)
list(LENGTH listed head)
list(SUBLIST draws 0 ${head} first)
if(NOT first STREQUAL listed)
  message(FATAL_ERROR "the first ${head} draws differ from continent-7-draws.txt")
endif()
list(JOIN draws "\n" joined)
string(SHA256 digest "${joined}")
if(NOT count EQUAL 3686 OR NOT digest STREQUAL "b2d87c3ac01210f64255789fd62ae9c0b46e02706cebe2f0ced07808ff8e6d27")
  message(FATAL_ERROR "draws: ${count}, digest ${digest}")
endif()

execute_process(COMMAND ${TOOL} nothing 7 ${OUT}/bad WORKING_DIRECTORY ${RUN}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^zrmg: [A-Z]+ data/randommap/nothing.rm.xml:[0-9]+\n$")
  message(FATAL_ERROR "zrmg with a missing template: status ${status}, stderr [${err}]")
endif()
file(REMOVE_RECURSE ${OUT})
