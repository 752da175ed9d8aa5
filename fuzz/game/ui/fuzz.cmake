zv_fuzz(fuzz_userinput ${CMAKE_CURRENT_LIST_DIR}/UserInputFuzz.cpp userinput zv_ingame)
zv_fuzz(fuzz_teamstatus ${CMAKE_CURRENT_LIST_DIR}/TeamStatusFuzz.cpp teamstatus zv_ingame)
