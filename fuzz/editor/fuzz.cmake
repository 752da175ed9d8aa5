zv_fuzz(fuzz_editorpack ${CMAKE_CURRENT_LIST_DIR}/EditorPackFuzz.cpp editorpack zv_modes)
