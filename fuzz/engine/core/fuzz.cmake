zv_fuzz(fuzz_persist ${CMAKE_CURRENT_LIST_DIR}/CVXPersistStreamFuzz.cpp persist zv_core)
