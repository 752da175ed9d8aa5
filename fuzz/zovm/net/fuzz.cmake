zv_fuzz(fuzz_netaddr ${CMAKE_CURRENT_LIST_DIR}/NetAddrFuzz.cpp netaddr zv_net)
zv_fuzz(fuzz_transportpacket ${CMAKE_CURRENT_LIST_DIR}/TransportPacketFuzz.cpp transportpacket zv_net)
zv_fuzz(fuzz_locatoranswer ${CMAKE_CURRENT_LIST_DIR}/LocatorAnswerFuzz.cpp locatoranswer zv_net)
