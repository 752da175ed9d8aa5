#pragma once
// What the settlement fuzz targets share: the stop on a broken invariant,
// the persistent classes a settlement, its buildings, holder and warehouse
// need, and sixteen players.
#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"

namespace settle_fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

inline void RegisterClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterBuildingFolderClasses(registry);
  RegisterHolderClasses(registry);
  RegisterWarehouseClasses(registry);
}

class TPlayers final : public IVXGamePlayers {
 public:
  TPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

// Empties a fuzzed map: the objects first (buildings leave their
// settlements), then the settlements, back to the map's first slots.
inline void ClearMapAndSettlements(CVXMap& map) {
  map.ClearCells();
  map.GetSettlements().clear();
  map.GetSettlements().resize(CVXMap::INITIAL_SETTLEMENT_SLOTS);
}

}  // namespace settle_fuzz
