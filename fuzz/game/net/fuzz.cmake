zv_fuzz(fuzz_tickpacket ${CMAKE_CURRENT_LIST_DIR}/TickPacketFuzz.cpp tickpacket zv_gamenet)
