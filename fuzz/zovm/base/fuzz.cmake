zv_fuzz(fuzz_xmlreader ${CMAKE_CURRENT_LIST_DIR}/CXmlReaderFuzz.cpp xml zv_file)
zv_fuzz(fuzz_hashini ${CMAKE_CURRENT_LIST_DIR}/CHashIniFuzz.cpp ini zv_file)
zv_fuzz(fuzz_utf8 ${CMAKE_CURRENT_LIST_DIR}/Utf8Fuzz.cpp utf8 zv_base)
