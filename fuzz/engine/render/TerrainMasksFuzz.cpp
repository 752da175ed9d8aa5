// Loads the terrain transition masks from files the input gives, then asks
// for every mask slot (the generated sets blend two file sets' masks, which
// may differ in size) and draws a small map whose types use transition sets
// across the whole range. The input: byte 0 says which of the four file
// sets take the second picture (bits 0..3) and which sets have no files
// (bits 4..7), bytes 1..2 the length of the first picture, then the first
// picture and the second. Each set's fourteen files are written into a
// folder tree in memory; the texture the types draw (the sample grass) is
// packed at start under "terrain/textures/".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/world/TerrainGrids.h"
#include "fuzz/engine/render/FuzzTerrainView.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 TYPE_COUNT = 8;

// Types of the sample grass over transition sets from the first file set to
// the last generated one, one of them animated and one over another type.
constexpr char TYPES_XML[] =
    "<terrains><layer image=\"terrain/textures/grass.bmp\" transition=\"0\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"1\" dark=\"1\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"3\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"4\" frames=\"2\" animate_transition=\"1\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"5\" transition_terrain=\"0\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"17\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"30\"/>"
    "<layer image=\"terrain/textures/grass.bmp\" transition=\"31\"/></terrains>";

struct TMasksProcess {
  TMasksProcess() : grids(2048, 2048), view(grids, types) {
    GetLog().enabled = 0;
    ready = FuzzMountMemoryFiles() && FileMakeDir("", "terrain") == nullptr &&
            FileMakeDir("terrain", "transitions") == nullptr &&
            FuzzMountSourcePack({{"grass.bmp", "content/packs/terrain/terrain/textures/grass.bmp"}},
                                "terrain/textures/", packBytes);
    std::vector<char> xml(std::begin(TYPES_XML), std::end(TYPES_XML) - 1);
    CBufFile file(xml.data(), static_cast<u32>(xml.size()));
    ready = ready && types.Load(file) == nullptr;
    (void)view.SetViewRect(0, 0, FUZZ_VIEW_RIGHT, FUZZ_VIEW_BOTTOM);
  }
  bool ready = false;
  std::vector<u8> packBytes;
  CVXTerrainGrids grids;
  CVXTerrainTypeList types;
  CVXTerrainView view;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TMasksProcess* process = new TMasksProcess;  // kept to the end on purpose
  if (!process->ready || size < 3 || size > (1u << 16)) return 0;
  const size_t firstSize = data[1] | static_cast<size_t>(data[2]) << 8;
  if (3 + firstSize > size) return 0;
  const uint8_t* pictures[2] = {data + 3, data + 3 + firstSize};
  const size_t sizes[2] = {firstSize, size - 3 - firstSize};
  for (u32 set = 0; set < CVXTerrainView::FILE_MASK_SETS; ++set) {
    const bool none = (data[0] >> (4 + set)) & 1;
    const u32 pick = (data[0] >> set) & 1;
    for (u32 m = 1; m < CVXTerrainView::MASKS_PER_SET - 1; ++m) {
      std::string path = std::string("terrain/transitions/") + static_cast<char>('a' + set);
      for (u32 bit = 8; bit != 0; bit >>= 1) path += (m & bit) ? '1' : '0';
      path += ".bmp";
      if (none) {
        (void)FileDelete(path.c_str());
      } else if (!FuzzWriteMemoryFile(path.c_str(), pictures[pick], sizes[pick])) {
        __builtin_trap();
      }
    }
  }
  (void)LoadTerrainTransitions(process->view);
  // Every slot answers a mask of opacities or whole-row marks, or nothing.
  for (u32 slot = 0; slot < CVXTerrainView::MASK_SETS * CVXTerrainView::MASKS_PER_SET; ++slot) {
    const TVXTerrainMask* mask = process->view.GetMask(slot);
    if (!mask) continue;
    if (mask->width <= 0 || mask->height <= 0) __builtin_trap();
    for (i32 y = 0; y < mask->height; ++y) {
      const u8 first = mask->Row(y)[0];
      for (i32 x = 0; x < mask->width; ++x) {
        const u8 v = mask->Row(y)[x];
        const bool mark = v == TVXTerrainMask::MASK_ROW_SKIP || v == TVXTerrainMask::MASK_ROW_COPY;
        if (mark ? v != first : v > 31) __builtin_trap();
      }
    }
  }
  FuzzSetViewTypes(process->grids, data, size, TYPE_COUNT);
  process->view.RedrawRect(process->view.GetViewRect());
  process->view.FreeMasks();
  return 0;
}
