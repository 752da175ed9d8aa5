zv_fuzz(fuzz_rmtemplate ${CMAKE_CURRENT_LIST_DIR}/TemplateFuzz.cpp rmtemplate zv_randommap)
