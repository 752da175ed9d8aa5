zv_fuzz(fuzz_packfs ${CMAKE_CURRENT_LIST_DIR}/CPackFSFuzz.cpp pack zv_file)
zv_fuzz(fuzz_lzss ${CMAKE_CURRENT_LIST_DIR}/LzssFuzz.cpp lzss zv_file)
zv_fuzz(fuzz_lzis ${CMAKE_CURRENT_LIST_DIR}/LzisFuzz.cpp lzis zv_file)
zv_fuzz(fuzz_compressed ${CMAKE_CURRENT_LIST_DIR}/CCompressedFileFuzz.cpp compressed zv_file)
