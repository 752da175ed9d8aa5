zv_fuzz(fuzz_aiini ${CMAKE_CURRENT_LIST_DIR}/AIIniFuzz.cpp aiini zv_ai)
