zv_fuzz(fuzz_scriptsave ${CMAKE_CURRENT_LIST_DIR}/ScriptSaveFuzz.cpp scriptsave zv_script)
zv_fuzz(fuzz_scriptdisasm ${CMAKE_CURRENT_LIST_DIR}/ScriptDisasmFuzz.cpp scriptcode zv_script)
zv_fuzz(fuzz_compiler ${CMAKE_CURRENT_LIST_DIR}/CompilerFuzz.cpp scripts zv_script)
zv_fuzz(fuzz_vmstate ${CMAKE_CURRENT_LIST_DIR}/CInterpreterFuzz.cpp vmstate zv_script)
