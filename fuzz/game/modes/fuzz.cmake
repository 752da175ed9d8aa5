zv_fuzz(fuzz_vxaction ${CMAKE_CURRENT_LIST_DIR}/ActionShortcutsFuzz.cpp vxaction zv_modes)
zv_fuzz(fuzz_gamerecords ${CMAKE_CURRENT_LIST_DIR}/GameRecordsFuzz.cpp gamerecords zv_modes)
zv_fuzz(fuzz_gamesettings ${CMAKE_CURRENT_LIST_DIR}/GameSettingsFuzz.cpp gamesettings zv_modes)
zv_fuzz(fuzz_gamesave ${CMAKE_CURRENT_LIST_DIR}/GameSaveFuzz.cpp gamesave zv_modes)
