// Reads a terrain mix from the input and, when it loads, paints a small map
// of four peoples' quarters with it: unpainted ground, a water corner, rock
// and a mix layer running through every level, so that every people's bands
// and the neighbour rules see what the input made of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/world/TerrainGrids.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/TerrainPainting.h"
#include "zovm/file/CBufFile.h"

namespace {

constexpr u32 kMixMapSide = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TTerrainMix mix;
  TTemplateFailure failure;
  if (LoadTerrainMix(file, "mix.xml", mix, failure)) {
    if (!failure.word || failure.file != "mix.xml") __builtin_trap();
    return 0;
  }
  bool paintsUnpainted = false;  // a mix may name type 15 itself
  for (const TTerrainMixBands& bands : mix.peoples) {
    if (bands.thresholds.size() != bands.ids.size() + 1 || bands.thresholds.back() != 1001) __builtin_trap();
    for (u8 id : bands.ids) paintsUnpainted |= id == TERRAIN_UNPAINTED;
  }

  static CVXTerrainGrids terrain(kMixMapSide, kMixMapSide);
  static CRaceGrid races(kMixMapSide, kMixMapSide);
  static CVXPerlinMap base(kMixMapSide / 32);
  static CVXPerlinMap layer(kMixMapSide / 64);
  static const bool drawn = [] {
    for (i32 y = 0; y < static_cast<i32>(kMixMapSide); y += 128) {
      for (i32 x = 0; x < static_cast<i32>(kMixMapSide); x += 128) {
        races.Set(x, y, static_cast<u32>((x >= 512) + 2 * (y >= 512)));
      }
    }
    for (u32 y = 0; y < base.GetSize(); ++y) {
      for (u32 x = 0; x < base.GetSize(); ++x) *base.At(x, y) = x < 8 && y < 8 ? 0.01f : 0.5f;
    }
    const u32 n = layer.GetSize();
    for (u32 i = 0; i < n * n; ++i) layer.GetValues()[i] = static_cast<float>(i) / static_cast<float>(n * n - 1);
    return true;
  }();
  (void)drawn;
  ClearTerrainTypes(terrain);
  terrain.SetType(9, 9, 6);
  if (PaintRandomMapTerrain(terrain, base, layer, races, mix)) __builtin_trap();
  for (u32 y = 0; y < kMixMapSide / 64; ++y) {
    for (u32 x = 0; x < kMixMapSide / 64; ++x) {
      if (!paintsUnpainted && terrain.GetType(x, y) == TERRAIN_UNPAINTED) __builtin_trap();
    }
  }
  return 0;
}
