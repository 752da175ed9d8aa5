zv_fuzz(fuzz_editorsequences ${CMAKE_CURRENT_LIST_DIR}/SequencesFileFuzz.cpp editorsequences zv_edittools)
zv_fuzz(fuzz_maptoolstree ${CMAKE_CURRENT_LIST_DIR}/MapToolsTreeFuzz.cpp maptoolstree zv_edittools)
