zv_fuzz(fuzz_aigrid ${CMAKE_CURRENT_LIST_DIR}/AreaAnalysisFuzz.cpp aigrid zv_ai)
zv_fuzz(fuzz_aiini ${CMAKE_CURRENT_LIST_DIR}/AIIniFuzz.cpp aiini zv_ai)
zv_fuzz(fuzz_aisave ${CMAKE_CURRENT_LIST_DIR}/AISaveFuzz.cpp aisave zv_ai zv_buildpaths)
zv_fuzz(fuzz_globalaisave ${CMAKE_CURRENT_LIST_DIR}/GlobalAISaveFuzz.cpp globalaisave zv_ai)
