// Feeds arbitrary bytes to the terrain type list reader, then draws a small
// map whose vertices use the first types read (the view and its masks are
// made once, each input redraws it whole): whatever the list says,
// drawing stays inside its buffers and tables. A pack of one sample texture
// ("terrain/textures/grass.bmp") and one small vector-quantised texture
// ("terrain/textures/small.vq") is mounted, so layers naming them load and
// draw real textures (frames cut from them); other names take the failure
// paths and draw flat.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/world/TerrainGrids.h"
#include "fuzz/engine/render/FuzzTerrainView.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// Flat, neutrally lit ground (strip rows copied as they are) but for a patch
// of nodes with light gradients both ways, a light level passing through
// neutral and a raised node, so the lit and sloped relief is drawn for a
// part of the view rather than for every pixel of it.
void ShapeFuzzTerrain(CVXTerrainGrids& grids) {
  for (i32 ny = 0; ny <= grids.light.GetLastRow(); ++ny) {
    for (i32 nx = 0; nx <= grids.light.GetLastColumn(); ++nx) {
      grids.SetLight(static_cast<u32>(nx), static_cast<u32>(ny), LIGHT_FLAT);
    }
  }
  grids.SetLight(1, 1, 31);
  grids.SetLight(1, 2, 0);
  grids.SetHeight(3, 2, 40);
}

// The textures, the grids, the type list and the view with its masks, for the
// life of the process: an input reloads the list (which starts empty again),
// sets the types of the grid cells and redraws the whole view.
struct TTerrainProcess {
  TTerrainProcess() : grids(2048, 2048), view(grids, types) {
    GetLog().enabled = 0;
    const std::vector<TFuzzPackFile> files = {
        {"terrain/textures/grass.bmp", "content/packs/terrain/terrain/textures/grass.bmp"},
        {"terrain/textures/small.vq", "fuzz/corpus/vqimage/idx16.mbqv"},
    };
    (void)FuzzMountSourcePack(files, "", bytes);
    auto mask = std::make_unique<TVXTerrainMask>();
    mask->width = 64, mask->height = 48;
    mask->data = std::make_unique<u8[]>(64 * 48);
    for (u32 i = 0; i < 64 * 48; ++i) mask->data[i] = static_cast<u8>(i * 37);
    PrepareTerrainMask(*mask);
    for (u32 slot = 0; slot < 512; slot += 3) {
      auto copy = std::make_unique<TVXTerrainMask>();
      copy->width = 64, copy->height = 48;
      copy->data = std::make_unique<u8[]>(64 * 48);
      std::copy(mask->data.get(), mask->data.get() + 64 * 48, copy->data.get());
      view.SetMask(slot, std::move(copy));
    }
    ShapeFuzzTerrain(grids);
    (void)view.SetViewRect(0, 0, FUZZ_VIEW_RIGHT, FUZZ_VIEW_BOTTOM);
  }
  std::vector<u8> bytes;
  CVXTerrainGrids grids;
  CVXTerrainTypeList types;
  CVXTerrainView view;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TTerrainProcess* process = new TTerrainProcess;  // kept to the end on purpose
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  (void)process->types.Load(file);
  FuzzSetViewTypes(process->grids, data, size, 16);
  process->view.RedrawRect(process->view.GetViewRect());
  process->types.Reset();  // what the list loaded goes with this input
  return 0;
}
