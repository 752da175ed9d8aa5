zv_fuzz(fuzz_cmdrecord ${CMAKE_CURRENT_LIST_DIR}/CommandRecordFuzz.cpp cmdrecord zv_commands)
zv_fuzz(fuzz_cmdxml ${CMAKE_CURRENT_LIST_DIR}/CommandsXmlFuzz.cpp cmdxml zv_commands)
