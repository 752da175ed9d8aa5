// Feeds arbitrary bytes to the decoration types reader as "decors.ini" (the
// first byte picks the season), with entities for names that start with "e".
// Every type it takes lies in 1..255, has an entity and is listed in order;
// the decorations of each type then mark their footprints on a small map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Passability.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The entities the types may name, built once: one animated, one blocking.
struct TProcess {
  TProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    animated.anims[3] = {true, 0, 0, 40, 0};
    blocking.SetPassCell(1016, 1032);
    blocking.SetPassCell(1032, 1016);
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
  }
  static TProcess& Process() {
    static TProcess process;
    return process;
  }
  u32 checksum = 0;
  CGameTimers timers;
  TVXEntityDesc animated;
  TVXEntityDesc blocking;
  std::unique_ptr<CVXMap> map;
  // Entities "eb..." block a cell, other "e..." names animate; the rest are missing.
  struct TFuzzEntities final : IVXWorldEntities {
    TVXEntityDesc* LoadEntity(const char* name) override {
      if (name[0] != 'e') return nullptr;
      return name[1] == 'b' ? &Process().blocking : &Process().animated;
    }
  } entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TProcess& process = TProcess::Process();
  if (size < 1 || size > (1u << 20)) return 0;
  CHashIni ini(16, 16);
  CBufFile file(const_cast<uint8_t*>(data + 1), static_cast<u32>(size - 1));
  if (ini.Read(&file)) return 0;
  const i32 season = data[0] % 5;
  SetDecorTypes(ini, season);
  const TDecorTypes& t = g_DecorTypes;
  Check(t.loaded && t.season == season);
  CVXMap& map = *process.map;
  map.ClearMap();
  i32 x = 0;
  i32 right = -1;
  for (const u32 type : t.typeOrder) {
    Check(type >= 1 && type <= 255 && type <= t.maxType && t.entities[type]);
    for (const u32 phase : t.animPhases[type]) Check(phase <= 40);
    map.GetDecorGrid().Set(x, 1024, type | ((type * 37) & 0xFF) << 8);
    right = std::max(right, x);
    x = (x + 64) % 2048;
  }
  if (right < 0) return 0;
  // Every decoration stands in the row of cells at y 1024, from x 0 on: the
  // band around them holds every footprint, and its cost grows with the
  // number of types read, not with the map.
  RecalcPassabilityRect(map, TRect{0, 1024 - 192, std::min(2047, right + 255), 1024 + 255});
  return 0;
}
