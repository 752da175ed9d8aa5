zv_fuzz(fuzz_tips ${CMAKE_CURRENT_LIST_DIR}/TipsFuzz.cpp tips zv_frontend)
zv_fuzz(fuzz_introsequence ${CMAKE_CURRENT_LIST_DIR}/IntroSequenceFuzz.cpp introsequence zv_frontend)
target_compile_definitions(fuzz_introsequence PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_fuzz(fuzz_credits ${CMAKE_CURRENT_LIST_DIR}/CreditsFuzz.cpp credits zv_frontend)
