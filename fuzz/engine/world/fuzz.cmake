zv_fuzz(fuzz_gridfile ${CMAKE_CURRENT_LIST_DIR}/GridFileFuzz.cpp gridfile zv_world)
zv_fuzz(fuzz_mapobjxml ${CMAKE_CURRENT_LIST_DIR}/MapObjXmlFuzz.cpp mapobjxml zv_world)
zv_fuzz(fuzz_pathstate ${CMAKE_CURRENT_LIST_DIR}/PathStateFuzz.cpp pathstate zv_world)
