zv_fuzz(fuzz_editorpack ${CMAKE_CURRENT_LIST_DIR}/EditorPackFuzz.cpp editorpack zv_modes)
zv_fuzz(fuzz_playeritems ${CMAKE_CURRENT_LIST_DIR}/PlayerItemsFuzz.cpp playeritems zv_editor)
