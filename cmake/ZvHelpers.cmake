# Test, benchmark and fuzz-replay programs compile as unity batches: most of a
# test source's cost is the headers it shares with its neighbours (GoogleTest,
# the standard library, the folder's own headers), so a batch pays for them once.
# Product libraries stay one source per unit, so a change to one rebuilds one.
# File-local names in a test folder must be unique across the folder: two
# helpers of one name in one batch would not compile, or would overload
# (test_tree checks it: tests/tree/UnityNamesTest.cpp).
option(ZV_UNITY "Compile test and benchmark programs in unity batches" ON)
set(ZV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of a test or benchmark program (0: the whole program in one)")

# zv_unity(TARGET)
function(zv_unity target)
  if(ZV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
    # A batch includes its sources, so GCC takes a test fixture in a source's
    # anonymous namespace for one in a header and warns about every TEST_F on it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  zv_check_code_options(${target})
endfunction()

# zv_check_code_options(TARGET)
# The sources of test, benchmark and fuzz programs in the Test build: -g1 as
# below, and -Og in place of -O1. Most of a test batch's compile time is code
# generation for the expansions of the GoogleTest macros under the sanitizers;
# -Og halves it. The sanitizer flags stay as they are, so every check the
# product's inline functions carry into a test is kept (-Og removes fewer
# checks than -O1, not more), and the product libraries keep -O1.
function(zv_check_code_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Test>:-g1 -Og>)
endfunction()

# zv_light_debug_info_here(): every target of the folders added after it in
# the calling folder keeps only line tables and inlined frames in the Test
# build (-g1): enough for file:line in every sanitizer report, at a fraction of
# the object size and compile time of full debug records.
macro(zv_light_debug_info_here)
  add_compile_options($<$<CONFIG:Test>:-g1>)
endmacro()

# zv_library(NAME DIR [STATIC] [DEPS ...] [PRIVATE DEPS ...])
# One library per folder, from every .cpp in the folder: shared with
# ZV_SHARED_LIBS (the Test build), static otherwise. STATIC keeps it static
# always: libraries that reach each other in a cycle link only as archives.
# DEPS are public; those after PRIVATE reach only the folder's own sources.
function(zv_library name dir)
  set(deps ${ARGN})
  set(type STATIC)
  if(ZV_SHARED_LIBS)
    set(type SHARED)
  endif()
  if(deps AND "${ARGV2}" STREQUAL "STATIC")
    list(REMOVE_AT deps 0)
    set(type STATIC)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} ${type} ${srcs})
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

# A sanitizer program's start-up and its leak scan at exit cost more CPU than
# most test cases, so CTest runs each test program as ZV_TEST_SHARDS entries
# (test_zovm_base/0, /1, ...), each one process running every ZV_TEST_SHARDS-th
# case (GoogleTest sharding): every case runs once and is listed in the entry's
# output. Neighbouring cases land in different shards, so the long cases of one
# suite still run side by side. 0: one CTest entry per case, as discovered.
set(ZV_TEST_SHARDS 12 CACHE STRING "CTest entries per test program (0: one entry per test case)")

# zv_tests(DIR LIBS...)
# One test executable per folder of tests/, from every *Test.cpp in it.
function(zv_tests dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${dir}")
  add_executable(${name} ${srcs})
  zv_unity(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} zv_testsupport GTest::gtest GTest::gtest_main)
  set(env "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1")
  if(ZV_TEST_SHARDS GREATER 0)
    math(EXPR last "${ZV_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}/${shard} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ZV_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# zv_fuzz(NAME SOURCE CORPUS_DIR LIBS...)
# A libFuzzer target. Without ZV_FUZZ it links a small driver that replays the
# seed corpus, and CTest runs it under the sanitizers. The driver compiles once
# for every target.
function(zv_fuzz name source corpus)
  add_executable(${name} ${source})
  zv_check_code_options(${name})
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(ZV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET zv_fuzzoptions)
      add_library(zv_fuzzoptions OBJECT ${CMAKE_SOURCE_DIR}/fuzz/FuzzSanitizerOptions.cpp)
      zv_check_code_options(zv_fuzzoptions)
    endif()
    target_link_libraries(${name} PRIVATE zv_fuzzoptions)
  else()
    if(NOT TARGET zv_fuzzdriver)
      add_library(zv_fuzzdriver OBJECT ${CMAKE_SOURCE_DIR}/fuzz/FuzzDriver.cpp)
      zv_check_code_options(zv_fuzzdriver)
    endif()
    target_link_libraries(${name} PRIVATE zv_fuzzdriver)
    add_test(NAME ${name} COMMAND ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
  endif()
endfunction()

# zv_bench(DIR LIBS...)
# One benchmark executable per folder of bench/. CTest runs each once, briefly,
# so the benchmarks keep building and running; figures come from the release build.
function(zv_bench dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "bench_${dir}")
  add_executable(${name} ${srcs})
  zv_unity(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} zv_buildpaths benchmark::benchmark benchmark::benchmark_main)
  if(ZV_TESTS)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001 --benchmark_filter=.)
    set_tests_properties(${name} PROPERTIES LABELS bench)
  endif()
endfunction()

# zv_map_file(TARGET)
# Writes TARGET's symbol map beside it as <program>.map after each link: the
# crash report names the functions of a call scan with it.
# MapFile.awk reads GNU ld's map, so these programs link with it.
function(zv_map_file target)
  target_link_options(${target} PRIVATE -fuse-ld=bfd "LINKER:-Map=$<TARGET_FILE:${target}>.ldmap")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DLINKER_MAP=$<TARGET_FILE:${target}>.ldmap
            -DOUTPUT=$<TARGET_FILE:${target}>.map -P ${CMAKE_SOURCE_DIR}/cmake/MapFile.cmake
    VERBATIM)
endfunction()
