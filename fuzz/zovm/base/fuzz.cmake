zv_fuzz(fuzz_utf8 ${CMAKE_CURRENT_LIST_DIR}/Utf8Fuzz.cpp utf8 zv_base)
