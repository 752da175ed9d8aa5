zv_fuzz(fuzz_tips ${CMAKE_CURRENT_LIST_DIR}/TipsFuzz.cpp tips zv_frontend)
