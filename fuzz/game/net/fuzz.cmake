zv_fuzz(fuzz_tickpacket ${CMAKE_CURRENT_LIST_DIR}/TickPacketFuzz.cpp tickpacket zv_gamenet)
zv_fuzz(fuzz_transportconfig ${CMAKE_CURRENT_LIST_DIR}/TransportConfigFuzz.cpp constantsini zv_gamenet)
