zv_fuzz(fuzz_persist ${CMAKE_CURRENT_LIST_DIR}/CVXPersistStreamFuzz.cpp persist zv_core)
zv_fuzz(fuzz_threadable ${CMAKE_CURRENT_LIST_DIR}/ThreadableFuzz.cpp threadable zv_core)
zv_fuzz(fuzz_persistfile ${CMAKE_CURRENT_LIST_DIR}/PersistFileFuzz.cpp persistfile zv_core)
zv_fuzz(fuzz_translation ${CMAKE_CURRENT_LIST_DIR}/CTranslationTableFuzz.cpp translation zv_core)
