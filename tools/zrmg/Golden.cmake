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
    terrain.height.grid 6879747176b5beee4bd6fc632d85a14fa4deef2817d1179c185b0322e6fc36e6
    terrain.terrain.grid 0b00fb224f760cbafe7d129e91f7b2f5ef3b3649864d3af019da99348af68d7d
    terrain.decor.grid 6cabf52d1c5f762624365a5895ea537704281426f488f8090c714fbb38b84173
    preview.bmp 4951dd859cca7a16c804082c14f1b4d3f2160b040ed90b3cfccdb2671b8d97f4)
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
    decorations 671d0e5a0ceb7bb9e4021489f1eb2f5c0d233cfc1b336d693979e3362297b59c
    itemholders 7e2438d4e40085594aa99a7ee7174afb2bc3424ae3afaed80dcd0c2d11db324a
    outposts 9b07a02aae5ecde549b8da0cb54b4823e9c799cf554ee0d0ec4afb7eda8e70ed
    ruins 31163ff9ff645a65e974297bb40c4baabd787387c476c2f1c909da984632df2e
    shipyards 49af9352abc76115924511647f707ae2cbd4e3d320404349344ade680209d502
    stonehenge ec895dc797d820f52e6fc08df6e798f23e319669732a3e7a3edda4febde389d1
    strongholds 5f38804da249727e20327648794cf060a9830288f53e4de863ff1115c7afeba2
    teleports c9bfd1ef53d2556d19e69068c81922be68a2e6fb99cd419b635f4103be8fb499
    teutontents fc0b213b922f868607f54356cdf30adb76bb0704979c149bec96a40f183620f0
    trees 4159fd3467c3e60b7d7c401bd77d655b9e7dbc3837093f53912f0690e312e128
    villages 7e19dff8ed682c2c99caf0f9bf09e986a151e271d73ca0714dd7c0abb5e7a5ff
    wildlife d6908e802e21150d39d138065be33e4a36b91738e3a1da9fc5df300e75e0c0d7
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
