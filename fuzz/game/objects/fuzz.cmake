zv_fuzz(fuzz_scriptobjxml ${CMAKE_CURRENT_LIST_DIR}/ScriptObjXmlFuzz.cpp scriptobjxml zv_objects)
