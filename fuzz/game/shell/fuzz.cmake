zv_fuzz(fuzz_cmdline ${CMAKE_CURRENT_LIST_DIR}/CommandLineFuzz.cpp cmdline zv_shell)
zv_fuzz(fuzz_config ${CMAKE_CURRENT_LIST_DIR}/ShellConfigFuzz.cpp config zv_shell)
zv_fuzz(fuzz_vxaction ${CMAKE_CURRENT_LIST_DIR}/ActionShortcutsFuzz.cpp vxaction zv_shell)
zv_fuzz(fuzz_gamesave ${CMAKE_CURRENT_LIST_DIR}/GameSaveFuzz.cpp gamesave zv_shell)
