// Feeds arbitrary bytes to the map grid readers as each of the six grid files
// of a 2048-unit map, to the readers that take a file's measures (decoration
// and layout terrain grids), and to the random map generator's race grid as
// it arrives in a save. A grid read well writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/LittleEndian.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CRaceGrid.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void RoundTrip(std::vector<u8>& bytes, VXGridBase& grid, u32 cell, u32 bits) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  if (ReadGridFile(file, grid, cell, bits)) return;
  std::vector<u8> out(20 + grid.GetDataSize());
  CBufFile written(out.data(), static_cast<u32>(out.size()));
  Check(WriteGridFile(written, grid, cell, bits) == nullptr);
  Check(std::memcmp(out.data(), bytes.data(), out.size()) == 0);
}

void SizedRoundTrip(std::vector<u8>& bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  VXGrid<64, 8> terrain;
  if (LoadTerrainGridFile(terrain, file) == nullptr) {
    std::vector<u8> out(20 + terrain.GetDataSize());
    CBufFile written(out.data(), static_cast<u32>(out.size()));
    Check(WriteGridFile(written, terrain, 64, 8) == nullptr);
    Check(std::memcmp(out.data(), bytes.data(), out.size()) == 0);
  }
  CBufFile again(bytes.data(), static_cast<u32>(bytes.size()));
  CDecorGrid decor;
  (void)decor.LoadFile(again);
}

void RaceGridRoundTrip(std::vector<u8>& bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CRaceGrid grid;
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    grid.Persist(load);
  } catch (const CVXPersistException&) {
    return;
  }
  const u32 used = file.GetPosition();
  std::vector<u8> out(used);
  CBufFile written(out.data(), used);
  CVXPersistStreamSave save;
  save.Attach(&written);
  grid.Persist(save);
  Check(written.GetPosition() == used);
  // A height of 0 is written as the width, as every grid header does.
  if (little_endian::GetU32(bytes.data() + 16) != 0) Check(std::memcmp(out.data(), bytes.data(), used) == 0);
}

// The map and the engine state around it, made once per process: each input
// then costs what reading and writing its own bytes cost. A read only fills
// a grid, so nothing of one input reaches the next (every grid is read anew).
struct TGridWorld {
  TGridWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
  }
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process on purpose (reachable, so no leak).
  static TGridWorld* world = new TGridWorld;
  CVXMap& map = *world->map;
  std::vector<u8> bytes(data, data + size);
  CVXTerrainGrids& t = map.GetTerrain();
  RoundTrip(bytes, t.heights, 32, 8);
  RoundTrip(bytes, t.light, 32, 8);
  RoundTrip(bytes, t.transitions, 64, 4);
  RoundTrip(bytes, map.GetDecorGrid(), 64, 16);
  RoundTrip(bytes, map.GetPassGrid(), 16, 1);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  MapObjectsXmlHandler handler(map);
  (void)handler.LoadTerrainGrid(file);
  SizedRoundTrip(bytes);
  RaceGridRoundTrip(bytes);
  return 0;
}
