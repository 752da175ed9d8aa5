zv_fuzz(fuzz_cmdline ${CMAKE_CURRENT_LIST_DIR}/CommandLineFuzz.cpp cmdline zv_shell)
zv_fuzz(fuzz_config ${CMAKE_CURRENT_LIST_DIR}/ShellConfigFuzz.cpp config zv_shell)
zv_fuzz(fuzz_defaultss ${CMAKE_CURRENT_LIST_DIR}/BatchSettingsFuzz.cpp defaultss zv_shell)
zv_fuzz(fuzz_classload ${CMAKE_CURRENT_LIST_DIR}/ClassLoadFuzz.cpp classload zv_shell)
