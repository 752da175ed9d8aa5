zv_fuzz(fuzz_aisave ${CMAKE_CURRENT_LIST_DIR}/GlobalAISaveFuzz.cpp aisave zv_ai)
zv_fuzz(fuzz_aigrid ${CMAKE_CURRENT_LIST_DIR}/AreaAnalysisFuzz.cpp aigrid zv_ai)
