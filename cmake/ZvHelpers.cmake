# zv_library(NAME DIR [DEPS ...] [PRIVATE DEPS ...])
# One static library per folder, from every .cpp in the folder. DEPS are
# public; those after PRIVATE reach only the folder's own sources.
function(zv_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# zv_tests(DIR LIBS...)
# One test executable per folder of tests/, from every *Test.cpp in it.
function(zv_tests dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${dir}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} zv_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1")
endfunction()

# zv_fuzz(NAME SOURCE CORPUS_DIR LIBS...)
# A libFuzzer target. Without ZV_FUZZ it links a small driver that replays the
# seed corpus, and CTest runs it under the sanitizers.
function(zv_fuzz name source corpus)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(ZV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/FuzzDriver.cpp)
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
  target_link_libraries(${name} PRIVATE ${ARGN} zv_buildpaths benchmark::benchmark benchmark::benchmark_main)
  if(ZV_TESTS)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001 --benchmark_filter=.)
    set_tests_properties(${name} PROPERTIES LABELS bench)
  endif()
endfunction()

# zv_map_file(TARGET)
# Writes TARGET's symbol map beside it as <program>.map after each link: the
# crash report names the functions of a call scan with it.
function(zv_map_file target)
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.ldmap")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DLINKER_MAP=$<TARGET_FILE:${target}>.ldmap
            -DOUTPUT=$<TARGET_FILE:${target}>.map -P ${CMAKE_SOURCE_DIR}/cmake/MapFile.cmake
    VERBATIM)
endfunction()
