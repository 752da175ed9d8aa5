# The object natives on the sample map: the headless game harness of the tests.
if(TARGET zv_gameharness)
  zv_fuzz(fuzz_objnatives ${CMAKE_CURRENT_LIST_DIR}/FuzzObjNatives.cpp objnatives zv_gameharness)
  # Command records run on the sample map.
  zv_fuzz(fuzz_cmdexec ${CMAKE_CURRENT_LIST_DIR}/FuzzCmdExec.cpp cmdexec zv_gameharness)
  # Query, list and named-object calls with values in every state.
  zv_fuzz(fuzz_querycalls ${CMAKE_CURRENT_LIST_DIR}/FuzzQueryCalls.cpp querycalls zv_gameharness)
  # Selection commands and the "selection" and "Player" sections.
  zv_fuzz(fuzz_selection ${CMAKE_CURRENT_LIST_DIR}/FuzzSelection.cpp selection zv_gameharness)
  # The map-change, translation, map and selection script functions with
  # hostile arguments.
  zv_fuzz(fuzz_mapscriptcalls ${CMAKE_CURRENT_LIST_DIR}/FuzzMapScriptCalls.cpp mapscriptcalls zv_gameharness)
  if(TARGET zv_games)
    add_dependencies(fuzz_mapscriptcalls zv_games)
    add_dependencies(fuzz_selection zv_games)
    add_dependencies(fuzz_objnatives zv_games)
    add_dependencies(fuzz_cmdexec zv_games)
    add_dependencies(fuzz_querycalls zv_games)
  endif()
endif()
