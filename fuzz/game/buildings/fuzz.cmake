zv_fuzz(fuzz_holdersave ${CMAKE_CURRENT_LIST_DIR}/HolderSaveFuzz.cpp holdersave zv_buildings)
