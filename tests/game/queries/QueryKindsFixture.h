#pragma once

// A running map with script classes, the query classes and empty name
// registries, and fake answers for what the kinds ask of objects and
// players: the fixture of the computed query kinds' tests.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/SeamScopes.h"

namespace qkinds_test {

// Player relations, area shapes and dead objects as the tests set them.
struct TQKindsFakePlayers : IVXWorldPlayers {
  std::map<i32, u32> enemies;
  std::map<i32, u32> controls;

  u32 EnemyFlags(i32 player) override { return enemies.count(player) ? enemies[player] : 0; }
  u32 ControlFlags(i32 player) override {
    return controls.count(player) ? controls[player] : IVXWorldPlayers::ControlFlags(player);
  }
};
struct TQKindsFakeKinds : IVXQueryKinds {
  std::map<THandle, TVXQueryAreaShape> areas;

  bool GetAreaShape(CHandleObject* area, TVXQueryAreaShape& out) override {
    auto at = areas.find(area->handle);
    if (at == areas.end()) return false;
    out = at->second;
    return true;
  }
};
struct TQKindsFakeObjects : IVXQueryObjects {
  std::set<THandle> dead;
  bool IsDeadOrNull(CHandleObject* object) override { return !object || dead.count(object->handle) != 0; }
};

class QKindsTest : public world_test::WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    DestroyClassRegistry();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterQueryClasses};
    CreateClassRegistry(registrars);
    // Soldier and Archer derive from Unit.
    AddClass("Soldier", 1).parentName = "Unit";
    AddClass("Archer", 1).parentName = "Unit";
    AddClass("Object", 0);
    EXPECT_EQ(classes->ResolveParents(), nullptr);
    kinds.emplace(g_QueryKinds);
    players.emplace(g_WorldPlayers);
    objects.emplace(g_QueryObjects);
    CreateNameRegistries();
    MakeMap(8192);
  }
  void TearDown() override {
    ClearNameRegistries();
    objects.reset();
    players.reset();
    kinds.reset();
    WorldTest::TearDown();
  }

  // A placed object of a class with a flag word.
  CVXMapObj* Place(const char* className, i32 x, i32 y, u32 flags) {
    CVXMapObj* object = NewObject(className);
    object->dwFlags = flags;
    object->SetPosition({x, y}, false, false);
    return object;
  }
  void Kill(CVXMapObj* object) { objects->impl.dead.insert(object->handle); }
  TQKindsFakeKinds& Kinds() { return kinds->impl; }
  TQKindsFakePlayers& Players() { return players->impl; }

  static std::vector<THandle> QKindsHandles(const ObjList& list) { return {list.handles.begin(), list.handles.end()}; }
  static std::vector<THandle> QKindsHandles(CVXAQuery& query) { return QKindsHandles(query.GetList()); }

  std::optional<TServiceScope<IVXQueryKinds, TQKindsFakeKinds>> kinds;
  std::optional<TServiceScope<IVXQueryObjects, TQKindsFakeObjects>> objects;
  std::optional<TServiceScope<IVXWorldPlayers, TQKindsFakePlayers>> players;
};

}  // namespace qkinds_test
