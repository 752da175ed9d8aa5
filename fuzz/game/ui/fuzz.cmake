zv_fuzz(fuzz_userinput ${CMAKE_CURRENT_LIST_DIR}/UserInputFuzz.cpp userinput zv_ingame)
