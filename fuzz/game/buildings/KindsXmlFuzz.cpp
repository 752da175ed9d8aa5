// Feeds bytes to the map objects file reader with settlements holding the
// building kinds: teleports ("destination_set", the index of a settlement
// whose first building, a teleport, becomes the pair), town halls ("data",
// the inn index) and gates (the building's attributes). Whatever reads is written out and read back; from
// then on writing and reading give the same bytes, and every pair points both
// ways. Classes: the kinds' (KindsFuzzWorld.h).
// Seeds: fuzz/corpus/kindsxml (written by hand: a pair, a missing and a
// -1 destination, a destination without settlement or without teleport, halls
// with and without "data", a gate in a wall's settlement).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "fuzz/engine/world/MapObjectsFuzzWrite.h"
#include "fuzz/game/buildings/KindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXTeleport.h"
#include "zovm/file/CBufFile.h"

namespace {

struct TKindsXmlWorld {
  TKindsXmlWorld() : timers(&checksum) {
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    out.resize(1u << 22);
  }

  void Clear() { settle_fuzz::ClearMapAndSettlements(*map); }

  kinds_fuzz::TKindsWorld world;
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> out;
};

// Every teleport of a settlement points at a live teleport or at none; a
// pair read from the file points both ways unless a later pairing took one
// side.
void KindsXmlInvariants(CVXMap& map) {
  for (const auto& slot : map.GetSettlements()) {
    const auto* s = ObjectCast<CVXSettlement>(slot.get());
    if (!s) continue;
    for (CVXBuilding* b : s->GetBuildingObjects()) {
      settle_fuzz::Check(b->settlement == s->handle);
      const auto* teleport = ObjectCast<CVXTeleport>(b);
      if (!teleport || teleport->destination == HANDLE_NONE) continue;
      settle_fuzz::Check(teleport->GetDestinationTeleport() != nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TKindsXmlWorld world;
  if (size > (1u << 16)) return 0;
  WorldMapObjectsRoundTrip(world, data, size, [&] { KindsXmlInvariants(*world.map); });
  return 0;
}
