zv_fuzz(fuzz_uiini ${CMAKE_CURRENT_LIST_DIR}/CUIIniReaderFuzz.cpp uiini zv_ui)
