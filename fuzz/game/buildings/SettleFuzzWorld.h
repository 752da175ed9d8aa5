#pragma once
// What the settlement fuzz targets share: the stop on a broken invariant,
// the persistent classes a settlement, its buildings, holder and warehouse
// need, sixteen players, objects made as the game makes them and the timers
// run on.
#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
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

// An object of the class made as the game makes it, owned by player, at a
// point; null when the class makes none.
inline CVXMapObj* MakeObject(CVXSCRegistry& classes, const char* name, i32 player, TPoint at) {
  CVXMapObj* object = nullptr;
  if (classes.Instantiate(name, &object) || !object) return nullptr;
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->SetPlayer(player);
  object->SetPosition(at, false, false);
  return object;
}

// Runs the timers on by duration, tick by tick.
inline void Advance(CGameTimers& timers, u32 duration, u32 tick) {
  const u32 end = timers.syncManager.CurrentTime + duration;
  for (u32 t = timers.syncManager.CurrentTime; t < end;) {
    t = std::min(end, t + tick);
    (void)timers.AdvanceTo(t);
  }
}

// Empties a fuzzed map as a new map stands: the objects first (buildings
// leave their settlements), the decorations, the settlements back to the
// map's first slots, and the content a read dropped (left over, it would
// make the writer refuse every later input's map, and grow input by input).
inline void ClearMapAndSettlements(CVXMap& map) {
  map.ClearMap();
  map.GetSettlements().resize(CVXMap::INITIAL_SETTLEMENT_SLOTS);
}

}  // namespace settle_fuzz
