zv_fuzz(fuzz_vxnotifications ${CMAKE_CURRENT_LIST_DIR}/NotificationsFuzz.cpp vxnotifications zv_services)
