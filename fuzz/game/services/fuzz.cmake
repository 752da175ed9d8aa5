zv_fuzz(fuzz_vxnotifications ${CMAKE_CURRENT_LIST_DIR}/NotificationsFuzz.cpp vxnotifications zv_services)
zv_fuzz(fuzz_env42 ${CMAKE_CURRENT_LIST_DIR}/Env42Fuzz.cpp env42 zv_services)
zv_fuzz(fuzz_scdebug ${CMAKE_CURRENT_LIST_DIR}/ScDebugFuzz.cpp scdebug zv_services)
target_compile_definitions(fuzz_scdebug PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
