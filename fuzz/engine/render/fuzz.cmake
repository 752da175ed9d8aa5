zv_fuzz(fuzz_imgrle ${CMAKE_CURRENT_LIST_DIR}/RLEImageFuzz.cpp imgrle zv_render)
zv_fuzz(fuzz_imgbmp ${CMAKE_CURRENT_LIST_DIR}/BmpImageFuzz.cpp imgbmp zv_render)
zv_fuzz(fuzz_tga ${CMAKE_CURRENT_LIST_DIR}/TgaFuzz.cpp tga zv_render)
zv_fuzz(fuzz_vqimage ${CMAKE_CURRENT_LIST_DIR}/VQImageFuzz.cpp vqimage zv_render)
zv_fuzz(fuzz_entxml ${CMAKE_CURRENT_LIST_DIR}/EntityXmlFuzz.cpp entxml zv_render)
# The entity fuzzer loads its images from the sample icons, packed by our own tool.
set(zv_entxml_pack_dir ${CMAKE_SOURCE_DIR}/content/packs/data/UI/icons)
set(zv_entxml_pack ${CMAKE_BINARY_DIR}/fuzz/entxml.pak)
file(GLOB zv_entxml_pack_files CONFIGURE_DEPENDS ${zv_entxml_pack_dir}/*)
add_custom_command(OUTPUT ${zv_entxml_pack}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
  COMMAND $<TARGET_FILE:zpak> create ${zv_entxml_pack} ${zv_entxml_pack_dir}
  DEPENDS zpak ${zv_entxml_pack_files}
  COMMENT "Packing the entity fuzzer's images"
  VERBATIM)
add_custom_target(fuzz_entxml_pack DEPENDS ${zv_entxml_pack})
add_dependencies(fuzz_entxml fuzz_entxml_pack)
target_compile_definitions(fuzz_entxml PRIVATE ZV_ENTITY_FUZZ_PACK="${zv_entxml_pack}")
zv_fuzz(fuzz_terrainxml ${CMAKE_CURRENT_LIST_DIR}/TerrainXmlFuzz.cpp terrainxml zv_render)
# The textures its layers may name are packed from the source tree at start.
target_compile_definitions(fuzz_terrainxml PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_fuzz(fuzz_maplabels ${CMAKE_CURRENT_LIST_DIR}/MapLabelsFuzz.cpp maplabels zv_render)
zv_fuzz(fuzz_zbins ${CMAKE_CURRENT_LIST_DIR}/ZBinsFuzz.cpp zbins zv_render)
zv_fuzz(fuzz_renderini ${CMAKE_CURRENT_LIST_DIR}/RenderIniFuzz.cpp constantsini zv_render)
zv_fuzz(fuzz_terrainmasks ${CMAKE_CURRENT_LIST_DIR}/TerrainMasksFuzz.cpp terrainmasks zv_render)
# Its types draw the sample grass, packed from the source tree at start.
target_compile_definitions(fuzz_terrainmasks PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
zv_fuzz(fuzz_outlineimage ${CMAKE_CURRENT_LIST_DIR}/OutlineImageFuzz.cpp outlineimage zv_render)
zv_fuzz(fuzz_framesequence ${CMAKE_CURRENT_LIST_DIR}/FrameSequenceFuzz.cpp framesequence zv_render)
