zv_fuzz(fuzz_wave ${CMAKE_CURRENT_LIST_DIR}/WaveFileFuzz.cpp wave zv_audio)
zv_fuzz(fuzz_oggstream ${CMAKE_CURRENT_LIST_DIR}/COggStreamFuzz.cpp oggstream zv_audio)
