# Run by CTest: cmake -DZLZ=... -DINPUT=... -DWORK=... -P RoundTrip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_status want)
  execute_process(COMMAND ${ZLZ} ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE message)
  if(NOT status EQUAL want)
    message(FATAL_ERROR "zlz ${ARGN}: status ${status}, expected ${want}: ${message}")
  endif()
endfunction()

function(expect_round_trip)
  expect_status(0 compress ${ARGN} ${INPUT} ${WORK}/packed)
  expect_status(0 decompress ${WORK}/packed ${WORK}/unpacked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${INPUT} ${WORK}/unpacked RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "zlz compress ${ARGN} did not round-trip")
  endif()
endfunction()

expect_round_trip(--lzis)
expect_round_trip(--lzis --level 1)
expect_round_trip(--lzis --level 3)
expect_round_trip(--lzss)
expect_round_trip(--lzss --param 0xA1)

# Input that is not a compressed file, a missing file, bad command lines.
expect_status(1 decompress ${INPUT} ${WORK}/x)
expect_status(1 decompress ${WORK}/missing ${WORK}/x)
expect_status(2 compress --lzis --level 7 ${INPUT} ${WORK}/x)
expect_status(2 compress --lzss --param 0xD1 ${INPUT} ${WORK}/x)
expect_status(2 compress ${INPUT} ${WORK}/x)
