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
# Each content switch alone, and all of them, change the map in their own
# pinned way; no element of the shipped script is refused (-strict).
set(words decorations itemholders outposts ruins shipyards stonehenge strongholds teleports teutontents trees
    villages wildlife)
string(REPLACE ";" "," every "${words}")
set(switches
    decorations 1be11313ec4dd7f4326355fbe20142065eb6a2e1fe87a7cc3cc35707234788f4
    itemholders 9543fa61e21bafdc5db048dba57f4cad43422cc6f580fa2bae32c1fb33cca25f
    outposts de6676cbe4e890043daa9341e1860762500919a740ff8b4ab01fd62b0cecf228
    ruins 13087df0198a6c955c1479ecde95a3bc3f99a247060b15c9b3eaf934c803d0ba
    shipyards 1414c92a0ccb8b4abadd947e2802b7a4a91797752f2775d8efa97e5ac53ba841
    stonehenge deff2da3e60511d82d56739a5c31b54b5e51790cb004f2e647d40ddfc8039004
    strongholds ecb0b4d6fc0b39895e2e5d5b0d7c5e42ab829a6b2689c5ab9ee0f105eeecc36d
    teleports 98a749ed067d533bae1e2bec1cc8b8aab4c446634d2e4c8e420c076eeea73474
    teutontents 799ad83d47989b5e82d02b5e01e95342d2523ff96fc645533b2ceda9f18923fd
    trees 2400b3dc98f8449feee1e5f861c7b1cfbee992c86cabeaf5b45c7ca080de88ed
    villages 68e828501894a3d669273291406db50c0c5cb94c17da7578c3f1c15e271fb92e
    wildlife e49f0e35bd25f1e316b5a51dc7a0922f0f988021a8ceecb56019bc0366845ea0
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
