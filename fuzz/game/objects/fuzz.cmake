zv_fuzz(fuzz_objlist ${CMAKE_CURRENT_LIST_DIR}/ObjListFuzz.cpp objlist zv_objects)
