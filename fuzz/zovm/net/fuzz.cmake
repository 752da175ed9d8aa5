zv_fuzz(fuzz_netaddr ${CMAKE_CURRENT_LIST_DIR}/NetAddrFuzz.cpp netaddr zv_net)
