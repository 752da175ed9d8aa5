#pragma once
// What the saved-druid, saved-ghost and saved-sacrifice targets share: the
// persistent classes of the script objects, sixteen players, the classes
// their seeds name ("UkDruid" a druid of kind "BaseMage" with sight 600 and
// range 50, "UkGhost" with range 400, "UkVictim" a military unit ghosts can
// hurt, "UkAltar", "Hide" and "UkMercy" sacrifices with range and radius
// 300), the script objects' services (the factory rows), a 2048 map, and the
// units a target sets around a loaded object.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

namespace unitkinds_fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

inline void RegisterObjectClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

class TPlayers final : public IVXGamePlayers {
 public:
  TPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
    // Players 0 and 2 are allies; everybody else is at war.
    players[0].enemyflags &= ~(1u << 2);
    players[2].enemyflags &= ~1u;
    players[0].relations[2] |= 1;
    players[2].relations[0] |= 1;
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

inline CVXScriptClass& AddKindClass(CVXSCRegistry& classes, const char* name, const char* parent,
                                    const char* cppClass) {
  auto c = std::make_unique<CVXScriptClass>();
  c->name = name;
  c->parentName = parent;
  c->cppClass = cppClass;
  c->maxHealth = 100;
  c->sight = 300;
  c->range = 50;
  c->radius = 20;
  c->feeds = 0;
  return classes.AddClass(std::move(c));
}

// The classes of the unit kinds' seeds.
inline void AddUnitKindClasses(CVXSCRegistry& classes) {
  (void)AddKindClass(classes, "Unit", "", "CVXUnit");
  (void)AddKindClass(classes, "Military", "Unit", "CVXUnit");
  (void)AddKindClass(classes, "BaseMage", "Unit", "CVXUnit");
  CVXScriptClass& druid = AddKindClass(classes, "UkDruid", "BaseMage", "CVXDruid");
  druid.sight = 600;
  CVXScriptClass& ghost = AddKindClass(classes, "UkGhost", "Unit", "CVXGhost");
  ghost.range = 400;
  CVXScriptClass& victim = AddKindClass(classes, "UkVictim", "Military", "CVXUnit");
  victim.damagedByGhost = 1;
  for (const char* name : {"UkAltar", "Hide"}) AddKindClass(classes, name, "", "CVXSacrifice").range = 300;
  CVXScriptClass& mercy = AddKindClass(classes, "UkMercy", "", "CVXProtectiveSacrifice");
  mercy.range = 300;
  mercy.radius = 300;
  (void)classes.ResolveParents();
}

// The process state: classes, players, the services, a map of its own (the
// map makes its own timers).
struct TUnitKindsWorld {
  explicit TUnitKindsWorld(TClassRegistrar persistentClasses) {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {persistentClasses};
    CreateClassRegistry(persistent);
    AddUnitKindClasses(classes);
    g_SCRegistry = &classes;
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  CVXSCRegistry classes;
  TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXScriptObjServices services;
  TFuzzMapTimers mapTimers;
  CVXMap map{2048};
};

// A unit of the class made as the game makes it, owned by the player, at the
// point (clipped into the map) with the health given.
template <class T = CVXUnit>
T* PlaceUnit(const char* className, i32 owner, TPoint pos, i32 health) {
  CVXMapObj* made = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(className, &made) || !made) return nullptr;
  T* unit = ObjectCast<T>(made);
  Check(unit != nullptr);
  unit->SetPlayer(owner);
  const TRect& bounds = g_CurrentMap->GetBounds();
  unit->SetPosition({std::clamp(pos.x, 0, bounds.right), std::clamp(pos.y, 0, bounds.bottom)}, false, false);
  unit->health = health;
  return unit;
}

// Four units around a point: a wounded friend, an ally, two enemies (one
// nearly spent); answers their handles.
inline std::vector<THandle> PlaceNeighbours(TPoint centre) {
  if (centre == g_NoPoint) centre = {1000, 1000};
  struct TNeighbour {
    i32 owner, dx, dy, health;
  };
  const TNeighbour neighbours[] = {{0, 100, 0, 40}, {2, 0, 150, 95}, {1, -120, 40, 100}, {1, 60, -90, 51}};
  std::vector<THandle> handles;
  for (const TNeighbour& n : neighbours) {
    CVXUnit* unit = PlaceUnit("UkVictim", n.owner, {centre.x + n.dx, centre.y + n.dy}, n.health);
    if (unit) handles.push_back(unit->handle);
  }
  return handles;
}

}  // namespace unitkinds_fuzz
