#pragma once
// What the small building kinds' fuzz targets share: the persistent classes
// of the buildings folder, the classes of the kinds ("Teleport" with an exit
// vector, "Portal" without, "Inn", "BaseVillage" and "Forum" halls, a "Gate",
// a plain "Hall" and "House"), sixteen players, the adventure's inns (entry 2 is
// "Harbour" on the current map folder "Coast"), the damage-state constants
// and the buildings' services.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/SettleFuzzWorld.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "zovm/file/CLog.h"

namespace kinds_fuzz {

inline std::unique_ptr<CVXScriptClass> KindClass(const char* name, const char* cppClass, i32 central) {
  auto c = std::make_unique<CVXScriptClass>();
  c->name = name;
  c->cppClass = cppClass;
  c->maxHealth = 1000;
  c->isCentralBuilding = central;
  c->canBeCaptured = 1;
  c->maxUnits = 5;
  c->population = 10;
  c->maxPopulation = 30;
  return c;
}

inline void AddKindClasses(CVXSCRegistry& classes) {
  auto teleport = KindClass("Teleport", "CVXTeleport", 1);
  teleport->exitVectorX = 120;
  teleport->exitVectorY = -40;
  classes.AddClass(std::move(teleport));
  classes.AddClass(KindClass("Portal", "CVXTeleport", 0));
  classes.AddClass(KindClass("Inn", "CVXTownHall", 1));
  classes.AddClass(KindClass("BaseVillage", "CVXTownHall", 1));
  classes.AddClass(KindClass("Forum", "CVXTownHall", 1));
  classes.AddClass(KindClass("Gate", "CVXGate", 0));
  classes.AddClass(KindClass("Hall", "CVXBuilding", 1));
  classes.AddClass(KindClass("House", "CVXBuilding", 0));
  // The classes a settlement of a kind names as its first building when it
  // is written back.
  for (const char* kind : {"Townhall", "Village", "Outpost"}) classes.AddClass(KindClass(kind, "CVXBuilding", 1));
}

// Entry 2 is "Harbour" of the map folder "Coast", the current one.
struct TInns final : IVXTownHallInns {
  std::string EntryPath(i32 index) override { return index == 2 ? "inns/harbour" : ""; }
  std::string EntryName(i32 index) override { return index == 2 ? "Harbour" : ""; }
  std::string EntryMapFolder(i32 index) override { return index == 2 ? "Coast" : ""; }
  std::string CurrentMapFolder() override { return "Coast"; }
};

// The process state of the kinds' targets; the map is made by the target.
struct TKindsWorld {
  TKindsWorld() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
    g_SettlementConstants.loaded = true;
    AddKindClasses(classes);
    g_SCRegistry = &classes;
  }
  CVXSCRegistry classes;
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  TInns inns;
  TServiceRegistration<IVXTownHallInns> innsRegistration{g_TownHallInns, inns};
  CVXScriptObjServices services;
  CVXBuildingServices buildings;
};

// The process state of a saved-kind target: the kinds' world over a map of
// its own (the map makes its own timers).
struct TKindSaveProcess {
  TKindSaveProcess() {
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  TKindsWorld world;
  TFuzzMapTimers mapTimers;
  CVXMap map{2048};
};

// The saved record of a T in the bytes; null when they hold none.
template <class T>
T* LoadKindRecord(const Bytes& bytes) {
  return static_cast<T*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<T>(object) != nullptr; }));
}

// Deletes the buildings a load made and drops the handles left.
inline void DropKindHandles() {
  FuzzDeleteHandleObjectsOf<CVXBuilding>();
  FuzzDropHandleObjects();
}

// The T the bytes hold, saved, loaded into a fresh table and saved again to
// the same bytes; null when none loads.
template <class T>
T* LoadKindRoundTrip(const uint8_t* data, size_t size) {
  T* object = LoadKindRecord<T>(Bytes(data, data + size));
  if (!object) return nullptr;
  return FuzzObjRecordRoundTrip(object, &LoadKindRecord<T>, [](T*) { DropKindHandles(); });
}

}  // namespace kinds_fuzz
