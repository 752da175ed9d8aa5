zv_fuzz(fuzz_queryregistries ${CMAKE_CURRENT_LIST_DIR}/QueryRegistriesFuzz.cpp queryregistries zv_objects)
