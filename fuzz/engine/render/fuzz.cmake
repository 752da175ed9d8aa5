zv_fuzz(fuzz_imgrle ${CMAKE_CURRENT_LIST_DIR}/RLEImageFuzz.cpp imgrle zv_render)
zv_fuzz(fuzz_imgbmp ${CMAKE_CURRENT_LIST_DIR}/BmpImageFuzz.cpp imgbmp zv_render)
