zv_fuzz(fuzz_editorsequences ${CMAKE_CURRENT_LIST_DIR}/SequencesFileFuzz.cpp editorsequences zv_edittools)
