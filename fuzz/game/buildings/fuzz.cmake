zv_fuzz(fuzz_buildingsave ${CMAKE_CURRENT_LIST_DIR}/BuildingSaveFuzz.cpp buildingsave zv_buildings)
