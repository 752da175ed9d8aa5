// Feeds bytes to the map analysis as a small map: the first two bytes give
// the width and height in 128-unit cells (1 to 24), then one byte per
// 16-unit cell (bit 0 blocked, bit 1 water), then settlements of five bytes
// each (cell x, cell y, flags: bit 0 shipyard, bit 1 outpost, bit 2 a second
// building, entry offset x, y). Every analysis passes the checks a load
// makes, and running it twice gives the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXGlobalAI.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 w = 1 + data[0] % 24, h = 1 + data[1] % 24;
  TVXAnalysisMap map;
  map.Resize(w * 128, h * 128);
  size_t at = 2;
  for (u32 y = 0; y < map.PassRows() && at < size; ++y) {
    for (u32 x = 0; x < map.PassColumns() && at < size; ++x, ++at) {
      map.blocked[y * map.PassColumns() + x] = data[at] & 1;
      if (data[at] & 2) map.water[(y / 4) * map.TerrainColumns() + x / 4] = 1;
    }
  }
  for (; at + 5 <= size && map.settlements.size() < 40; at += 5) {
    TVXAnalysisSettlement s;
    s.eligible = true;
    s.shipyard = data[at + 2] & 1;
    s.outpost = (data[at + 2] & 2) != 0;
    s.mainPos = {data[at] * 16, data[at + 1] * 16};
    s.hasWaterExit = (data[at + 2] & 8) != 0;
    s.waterExit = {s.mainPos.x + data[at + 3] - 128, s.mainPos.y + data[at + 4] - 128};
    TVXAnalysisBuilding main;
    main.isMain = true;
    main.seedPoint = s.mainPos;
    main.landEntries = {s.mainPos, s.waterExit};
    s.buildings.push_back(main);
    if (data[at + 2] & 4) {
      TVXAnalysisBuilding other;
      other.seedPoint = s.waterExit;
      other.isTower = (data[at + 2] & 16) != 0;
      s.buildings.push_back(other);
    }
    map.settlements.push_back(s);
  }
  TVXAnalysisMap again = map;
  CVXGlobalAI ai, twice;
  ai.BuildAreas(map);
  twice.BuildAreas(again);
  if (ai.Check(AICellCount(map.width), AICellCount(map.height), static_cast<u32>(map.settlements.size())) != nullptr) {
    std::abort();
  }
  const Bytes first = PersistSave([&](CVXPersistStream& s) { ai.Persist(s); });
  if (first != PersistSave([&](CVXPersistStream& s) { twice.Persist(s); })) std::abort();
  return 0;
}
