zv_fuzz(fuzz_buildingsave ${CMAKE_CURRENT_LIST_DIR}/BuildingSaveFuzz.cpp buildingsave zv_buildings)
zv_fuzz(fuzz_settlementsave ${CMAKE_CURRENT_LIST_DIR}/SettlementSaveFuzz.cpp settlementsave zv_buildings)
zv_fuzz(fuzz_settlementxml ${CMAKE_CURRENT_LIST_DIR}/SettlementXmlFuzz.cpp settlementxml zv_buildings)
