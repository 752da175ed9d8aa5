zv_fuzz(fuzz_scriptobjxml ${CMAKE_CURRENT_LIST_DIR}/ScriptObjXmlFuzz.cpp scriptobjxml zv_objects)
zv_fuzz(fuzz_scriptobjcmds ${CMAKE_CURRENT_LIST_DIR}/ScriptObjCmdsFuzz.cpp scriptobjcmds zv_objects)
zv_fuzz(fuzz_unitxml ${CMAKE_CURRENT_LIST_DIR}/UnitXmlFuzz.cpp unitxml zv_objects)
