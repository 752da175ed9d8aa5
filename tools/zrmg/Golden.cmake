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
    map.obj.xml efaa15e6eb9f95652ead3a29894d29c22337cd44343108b4f2d8554e60ed180e
    terrain.height.grid e98687ef96a0570d91ae382a7a21e74b90de0113b2dd332f365ef0b241fa286c
    terrain.terrain.grid 39fa100d8ee494b11a5ca9e5893a9146c68ec81c11b9a7818880912901de9e03
    terrain.decor.grid 6cabf52d1c5f762624365a5895ea537704281426f488f8090c714fbb38b84173
    preview.bmp 3585dde8441a86f0a9825490957f30713a5defc1f7295103b3798f336875b14a)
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
    decorations c36daa303cd15dcac1822a2c28e494f735bed28aca5332b3b6a0da1a2a63445f
    itemholders 66709d0ef6c517b3a4909327d306d5ef2f499ffb7286984968fe2c8cd00e0874
    outposts 0da4b066038cbe71e39e26f4b7add245896a434a25f41bb6e4d00010ea73f351
    ruins 8453a070798060c883782dc9005ad1ac846829441285150e9a688650e93165f1
    shipyards 49af9352abc76115924511647f707ae2cbd4e3d320404349344ade680209d502
    stonehenge ad88a6e09f95490114d74c055cdbe122c6765f93ce102e900defb1da25ac9249
    strongholds 2b8ac18449d50d424fd98b989ba483be9a0e902ed3f6c91b289a30d4a5abc031
    teleports df5a2ac64dcbf545a75f14f8c8a8f018c70e1e3b6c67f72f92e58ed3b929c24a
    teutontents 673f2380c7f8012707d08b481ae59dcdcf8e4329bf232ebaa51df88cbdb7879f
    trees b29127dc928ff986cd13bdcff97bf200eaceb92548aa8386c2dfda870ed5452c
    villages 9b3a84c181b8a3dc8fcca2ea053f5964da64a5ca77727165a5c18483b050bfd9
    wildlife 37fae0e3932272ab9deb875be0785302c9fc6441789ecbe74d71921f2f12d04b
    ${every} ebbdaf1bd85fc7b52427157c4cfbf712cddeb179f5603b7b349330ee05d82a7c)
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
