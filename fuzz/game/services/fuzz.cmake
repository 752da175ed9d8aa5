zv_fuzz(fuzz_vxnotifications ${CMAKE_CURRENT_LIST_DIR}/NotificationsFuzz.cpp vxnotifications zv_services)
zv_fuzz(fuzz_env42 ${CMAKE_CURRENT_LIST_DIR}/Env42Fuzz.cpp env42 zv_services)
zv_fuzz(fuzz_scdebug ${CMAKE_CURRENT_LIST_DIR}/ScDebugFuzz.cpp scdebug zv_services)
target_compile_definitions(fuzz_scdebug PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_fuzz(fuzz_updateanswer ${CMAKE_CURRENT_LIST_DIR}/UpdateAnswerFuzz.cpp updateanswer zv_services)
# The map-change, translation, map and selection functions with hostile
# arguments on the headless game's clearing.
if(TARGET zv_gameharness)
  zv_fuzz(fuzz_mapscriptcalls ${CMAKE_CURRENT_LIST_DIR}/FuzzMapScriptCalls.cpp mapscriptcalls zv_gameharness)
  if(TARGET zv_games)
    add_dependencies(fuzz_mapscriptcalls zv_games)
  endif()
endif()
