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
    map.obj.xml e478a221f63af29032042a15496f90672f3055678de44fd03491a8749e826f84
    terrain.height.grid 099115d68cbaeef0994a14ab217808b97679d8d41db34ad7a9ae5d0d45f83300
    terrain.terrain.grid b58f77e64a2512e73fe71eb925c31d6feba54b80695732b7cfb136d5c0a36b3b
    terrain.decor.grid d355ec40028137035088e216f6e8ada1186f3fbc22fb9157425135d44384e44d
    preview.bmp b96e9fd05c230a0bd534a986eb8fd204b330b748f7c0c04bcb6add6834a572b2)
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
    itemholders edcee63dc15700623ef81b680a0738a438ca170acce30f70eeac8d2a80d32bd4
    outposts 318f9157809a63306477ab8b0f98b527778b56f922f710b618ec53254f4f4fd6
    ruins 25a1007a712ab8aafde50286375d732e4456f75b3670383ca817a5cfc825d881
    shipyards 1aa7217a5046ed4a594ff0358b8a4594e2387d587e945ed32ad63a2483270356
    stonehenge ca7fe260f93d99a33c808406bee8f4f9e00380a894d9d78aba66b75c7c4505ff
    strongholds bf6f48d7de21bc44c868abcd831151b11fcad53824b52886c51fff321f17b634
    teleports d210b5d52ff90336e019f4aa6ce8f54969a7737cd6192060b60c11fb13b261a2
    teutontents 1ed4f67df1deeaf0098842d4dca293762278536ae6441d8b30718c64efd6f532
    trees f2e916dd3dd8332fe731a8a4d9955fbacc33a34ca103422a76599707e2b16bd3
    villages 244653b13707cbb44a0d0536f8c8ecf171ae0a93079eebaf947b231ef47610fd
    wildlife 0fdf1d667b568f16e0a492db4c4543ee565926dea73ddccb496accc7c2463d81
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
