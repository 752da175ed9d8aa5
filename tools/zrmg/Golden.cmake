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
    map.obj.xml 24043e05cc9c41786d820971ad6b8838d5b136617898befbb61e09a9a8989acf
    terrain.height.grid 50ce6669995b115b28bc88a5712387221807180025063137dc34e13de3e19d12
    terrain.terrain.grid 0f31f3be757128b4758faa1ca84e5f6c959745bf55aa8ba2891e8f231f68b5b3
    terrain.decor.grid 6cabf52d1c5f762624365a5895ea537704281426f488f8090c714fbb38b84173
    preview.bmp edbf48310a0713ccf75e2b027db964bbcef4aa6c6de60d6c3be7d5c1cb207e8b)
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
    decorations e3ced294ff7bf86051eee71fb7c97d3bc8077facefc7704ba43aa2701f1f1d70
    itemholders 2f05aed92eed550288ad64ebc33597627bcb14a4754617ff4c4fd882aeda8b88
    outposts 7ea6d438c7c26f917363a385158784f5050083ec82ea0b6a45811ba2d122414b
    ruins 96e39f241e40ec0c4b55bb704e796a2e6bb31cfb6a8c46f1031cb46c1875bc1a
    shipyards 13937782925f79626870355ecc3daad7632afcd71a47f2fb2894f46f2bc98b18
    stonehenge 00927763d5fc3842111bcac3751009481c5cc2c12c1e1d76ec6514c641984722
    strongholds e698e111ca2ccbb7a5a53fe0df89f6ab9dc48c609ac29facede7aaa52c27a609
    teleports 9015b2678ef2a913a8298111322855894b9496528063e04f0f1d274dfaa63dd8
    teutontents 10b205d8db2b5839f25d27fa049509df28a721e96b32d79074152071e52656e6
    trees 9fd83415b77f0fd53bbfd0751d761241e4f94428c7c7743b86e0ad57adbcb63e
    villages cacec65423e871a6c6a8d3f003679d9279227309732ed1a1d1ceb7817c3a08e1
    wildlife f730d52a96877f79a2b154f42ac7c5ab421949442f555e4e409f13fc03169fad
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
