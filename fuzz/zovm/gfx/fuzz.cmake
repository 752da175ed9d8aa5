zv_fuzz(fuzz_bmp ${CMAKE_CURRENT_LIST_DIR}/BmpFuzz.cpp bmp zv_gfx)
zv_fuzz(fuzz_rle2 ${CMAKE_CURRENT_LIST_DIR}/CRLE2ImageFuzz.cpp rle2 zv_gfx)
