zv_fuzz(fuzz_uiini ${CMAKE_CURRENT_LIST_DIR}/CUIIniReaderFuzz.cpp uiini zv_ui zv_file)
# The pack of control pictures and a font is built from the source tree at start.
target_compile_definitions(fuzz_uiini PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
