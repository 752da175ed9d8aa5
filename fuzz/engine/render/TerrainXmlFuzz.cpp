// Feeds arbitrary bytes to the terrain type list reader, then draws a small
// map whose vertices use the first types read: whatever the list says,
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
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// The textures, for the life of the process.
struct TTexturePack {
  TTexturePack() {
    const std::vector<TFuzzPackFile> files = {
        {"terrain/textures/grass.bmp", "content/packs/terrain/terrain/textures/grass.bmp"},
        {"terrain/textures/small.vq", "fuzz/corpus/vqimage/idx16.mbqv"},
    };
    (void)FuzzMountSourcePack(files, "", bytes);
  }
  std::vector<u8> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTexturePack pack;
  GetLog().enabled = 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXTerrainTypeList types;
  (void)types.Load(file);
  CVXTerrainGrids grids(2048, 2048);
  for (u32 cy = 0; cy < 32; ++cy) {
    for (u32 cx = 0; cx < 32; ++cx) grids.SetType(cx, cy, size ? data[(cx * 7 + cy * 13) % size] % 16 : 0);
  }
  CVXTerrainView view(grids, types);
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
  (void)view.SetViewRect(0, 0, 255, 191);
  return 0;
}
