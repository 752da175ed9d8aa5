zv_fuzz(fuzz_tga ${CMAKE_CURRENT_LIST_DIR}/TgaFuzz.cpp tga zv_render)
zv_fuzz(fuzz_vqimage ${CMAKE_CURRENT_LIST_DIR}/VQImageFuzz.cpp vqimage zv_render)
zv_fuzz(fuzz_entxml ${CMAKE_CURRENT_LIST_DIR}/EntityXmlFuzz.cpp entxml zv_render)
