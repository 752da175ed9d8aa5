zv_fuzz(fuzz_userinput ${CMAKE_CURRENT_LIST_DIR}/UserInputFuzz.cpp userinput zv_ingame)
zv_fuzz(fuzz_teamstatus ${CMAKE_CURRENT_LIST_DIR}/TeamStatusFuzz.cpp teamstatus zv_ingame)
zv_fuzz(fuzz_helpdoc ${CMAKE_CURRENT_LIST_DIR}/HelpDocFuzz.cpp helpxml zv_ingame)
