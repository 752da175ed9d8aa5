# The map grid readers with the random map generator's race grid (it lives
# here, where both may be included).
zv_fuzz(fuzz_gridfile ${CMAKE_CURRENT_LIST_DIR}/GridFileFuzz.cpp gridfile zv_world zv_randommap)
zv_fuzz(fuzz_rmtemplate ${CMAKE_CURRENT_LIST_DIR}/TemplateFuzz.cpp rmtemplate zv_randommap)
zv_fuzz(fuzz_terrainmix ${CMAKE_CURRENT_LIST_DIR}/TerrainMixFuzz.cpp terrainmix zv_randommap zv_world)
zv_fuzz(fuzz_placement ${CMAKE_CURRENT_LIST_DIR}/PlacementFuzz.cpp placement zv_randommap zv_world)
# The settlement layouts read from a folder and from a block pack of the same
# files, seeded with layouts maps beside the map objects files of fuzz_mapobjxml.
zv_fuzz(fuzz_settlementlayouts ${CMAKE_CURRENT_LIST_DIR}/SettlementLayoutsFuzz.cpp settlementlayouts zv_randommap zv_world)
# Maps with placeholder settlements as a new game replaces them.
zv_fuzz(fuzz_placeholdermap ${CMAKE_CURRENT_LIST_DIR}/PlaceholderMapFuzz.cpp placeholdermap zv_randommap zv_world)
# The whole generation of a small map from a template, mix, placement script
# and keys of the input.
zv_fuzz(fuzz_rmgenerate ${CMAKE_CURRENT_LIST_DIR}/GeneratorFuzz.cpp rmgenerate zv_randommap zv_world)
