// Feeds bytes to the map objects file reader with the settlements kept:
// "settlement" elements (id, player, class of the first building, counts,
// icon, name) make settlements in the map's list, and the buildings inside
// them join. Whatever reads is written out and read back; from then on
// writing and reading give the same bytes. Classes: a central hall and a
// house (engine buildings) and a soldier; the empty class name stands for
// the settlements of a kind ("type"), which write back the class of their
// kind ("Townhall", "Village", "Outpost"). The target holds no group keeper:
// a group is dropped and the map is then not written back ("towns-group.xml").
// Seeds: fuzz/corpus/settlementxml (written by hand, one per edge: two
// settlements, a building listed by two, an id outside the list, a missing class).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "fuzz/engine/world/MapObjectsFuzzWrite.h"
#include "fuzz/game/buildings/SettleFuzzWorld.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

std::unique_ptr<CVXScriptClass> SettleXmlClass(const char* name, const char* cppClass, i32 central) {
  auto c = std::make_unique<CVXScriptClass>();
  c->name = name;
  c->cppClass = cppClass;
  c->maxHealth = 100;
  c->isCentralBuilding = central;
  c->canBeCaptured = 1;
  c->producesGold = 1;
  c->maxUnits = 5;
  c->population = 10;
  c->maxPopulation = 30;
  return c;
}

struct TSettleXmlWorld {
  TSettleXmlWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    classes.AddClass(SettleXmlClass("Hall", "CVXBuilding", 1));
    classes.AddClass(SettleXmlClass("House", "CVXBuilding", 0));
    classes.AddClass(SettleXmlClass("Soldier", "CVXScriptObj", 0));
    classes.AddClass(SettleXmlClass("", "CVXScriptObj", 0));
    // The classes a settlement of a kind names as its first building when
    // it is written back.
    for (const char* kind : {"Townhall", "Village", "Outpost"}) classes.AddClass(SettleXmlClass(kind, "CVXBuilding", 1));
    g_SCRegistry = &classes;
    g_SettlementConstants.loaded = true;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    out.resize(1u << 22);
  }

  void Clear() { settle_fuzz::ClearMapAndSettlements(*map); }

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> out;
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXScriptObjServices services;
  CVXBuildingServices buildings;
};

void SettleXmlInvariants(CVXMap& map) {
  const auto& slots = map.GetSettlements();
  settle_fuzz::Check(slots.size() <= static_cast<size_t>(SETTLEMENT_MAX_SLOTS));
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto* s = ObjectCast<CVXSettlement>(slots[i].get());
    if (!s) continue;
    settle_fuzz::Check(s->id == static_cast<i32>(i));
    // Every listed building names its settlement back.
    for (CVXBuilding* b : s->GetBuildingObjects()) settle_fuzz::Check(b->settlement == s->handle);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TSettleXmlWorld world;
  if (size > (1u << 16)) return 0;
  WorldMapObjectsRoundTrip(world, data, size, [&] { SettleXmlInvariants(*world.map); });
  return 0;
}
