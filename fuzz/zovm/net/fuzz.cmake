zv_fuzz(fuzz_netaddr ${CMAKE_CURRENT_LIST_DIR}/NetAddrFuzz.cpp netaddr zv_net)
zv_fuzz(fuzz_transportpacket ${CMAKE_CURRENT_LIST_DIR}/TransportPacketFuzz.cpp transportpacket zv_net)
zv_fuzz(fuzz_lobbystream ${CMAKE_CURRENT_LIST_DIR}/LobbyStreamFuzz.cpp lobbystream zv_net)
zv_fuzz(fuzz_lobbydatagram ${CMAKE_CURRENT_LIST_DIR}/LobbyDatagramFuzz.cpp lobbydatagram zv_net)
