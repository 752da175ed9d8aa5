zv_fuzz(fuzz_objlist ${CMAKE_CURRENT_LIST_DIR}/ObjListFuzz.cpp objlist zv_queries)
zv_fuzz(fuzz_queryregistries ${CMAKE_CURRENT_LIST_DIR}/QueryRegistriesFuzz.cpp queryregistries zv_queries)
zv_fuzz(fuzz_objlistnatives ${CMAKE_CURRENT_LIST_DIR}/ObjListNativesFuzz.cpp objlistnatives zv_queries)
zv_fuzz(fuzz_querykinds ${CMAKE_CURRENT_LIST_DIR}/FuzzQueryKinds.cpp querykinds zv_queries)
