zv_fuzz(fuzz_soundentity ${CMAKE_CURRENT_LIST_DIR}/SoundEntityFuzz.cpp soundentity zv_sound)
zv_fuzz(fuzz_cursorset ${CMAKE_CURRENT_LIST_DIR}/CursorSetFuzz.cpp cursorset zv_sound)
target_compile_definitions(fuzz_cursorset PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_fuzz(fuzz_soundconfig ${CMAKE_CURRENT_LIST_DIR}/SoundConfigFuzz.cpp soundconfig zv_sound)
