zv_fuzz(fuzz_bmp ${CMAKE_CURRENT_LIST_DIR}/BmpFuzz.cpp bmp zv_gfx)
