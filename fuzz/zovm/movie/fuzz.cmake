zv_fuzz(fuzz_theoraclip ${CMAKE_CURRENT_LIST_DIR}/CTheoraClipFuzz.cpp theoraclip zv_movie)
