// The loyalty pass's count of military objects around a settlement: the
// walk over the map's object cells answers what a plain filter over every
// object answers, edges and map borders included.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr i32 ECON_SCAN_MAP = 4096;

class TEconScanPlayers final : public IVXGamePlayers {
 public:
  TEconScanPlayers() {
    for (i32 i = 0; i < PLAYER_COUNT; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override {
    return index >= 0 && index < PLAYER_COUNT ? &players[index] : nullptr;
  }
  CVXPlayer players[PLAYER_COUNT];
};

// A map with the classes Military > Soldier and Peasant beside them.
class EconomyLoyaltyScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(ECON_SCAN_MAP);
    g_CurrentMap = map.get();
    military.name = "Military";
    soldier.name = "Soldier";
    soldier.parent = &military;
    peasant.name = "Peasant";
    for (CVXScriptClass* c : {&military, &soldier, &peasant}) {
      c->radius = 10;
      c->maxHealth = 100;
    }
  }
  void TearDown() override {
    map->ClearCells();
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
  }

  CVXScriptObj* Put(CVXScriptClass& cls, i32 owner, TPoint pos, bool hidden = false, bool dead = false) {
    auto* object = new CVXScriptObj(&cls);
    object->SetPlayer(owner);
    object->AddFlags(MAPOBJ_UNIT | (hidden ? MAPOBJ_HIDDEN : 0));
    object->health = dead ? 0 : 100;
    object->SetPosition(pos, false, false);
    objects.push_back(object);
    return object;
  }
  u32 Bit(i32 player) { return players.players[player].playerflag; }

  // What the count must answer: every object, by the same rules.
  i32 BruteForce(TPoint centre, i32 radius, i32 player) {
    i32 count = 0;
    const i64 r2 = static_cast<i64>(radius) * radius;
    for (CVXScriptObj* o : objects) {
      const i64 dx = static_cast<i64>(o->Pos.x) - centre.x, dy = static_cast<i64>(o->Pos.y) - centre.y;
      if (dx * dx + dy * dy > r2) continue;
      if (!(o->dwFlags & Bit(player)) || (o->dwFlags & MAPOBJ_HIDDEN) || o->IsDead()) continue;
      if (o->GetScriptClass()->IsKindOf(&military)) ++count;
    }
    return count;
  }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers = std::make_unique<CGameTimers>(&checksum);
  TEconScanPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  std::unique_ptr<CVXMap> map;
  CVXScriptClass military, soldier, peasant;
  std::vector<CVXScriptObj*> objects;
};

}  // namespace

TEST_F(EconomyLoyaltyScanTest, CountsLiveVisibleMilitaryOfTheOwnerWithinTheRadius) {
  const TPoint centre{2000, 2000};
  Put(soldier, 3, centre);                        // counts
  Put(soldier, 3, {2000 + 699, 2000});            // counts
  Put(soldier, 3, {2000 + 420, 2000 + 560});      // exactly 700 away: counts
  Put(military, 3, {2000, 2000 - 300});           // the class itself is a kind of it: counts
  Put(soldier, 3, {2000 + 701, 2000});            // outside
  Put(soldier, 3, {2000 + 495, 2000 + 495});      // just outside on the diagonal
  Put(soldier, 3, {2100, 2000}, true);            // hidden
  Put(soldier, 3, {2100, 2100}, false, true);     // dead
  Put(peasant, 3, {2000, 2100});                  // not military
  Put(soldier, 4, {2050, 2050});                  // another owner
  EXPECT_EQ(CountMilitaryAround(*map, centre, 700, Bit(3), &military), 4);
  EXPECT_EQ(CountMilitaryAround(*map, centre, 700, Bit(4), &military), 1);
  EXPECT_EQ(CountMilitaryAround(*map, centre, 700, Bit(3), nullptr), 0) << "no military class: none counts";
  EXPECT_EQ(CountMilitaryAround(*map, centre, 0, Bit(3), &military), 1) << "radius 0: the centre only";
  EXPECT_EQ(CountMilitaryAround(*map, centre, 700, 0, &military), 0) << "no owner bit";
}

TEST_F(EconomyLoyaltyScanTest, CellWalkAgreesWithEveryObjectFiltered) {
  u32 seed = 977;
  const auto next = [&seed](u32 range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<i32>((seed >> 8) % range);
  };
  for (int i = 0; i < 3000; ++i) {
    const TPoint pos{next(ECON_SCAN_MAP), next(ECON_SCAN_MAP)};
    Put(next(3) ? soldier : peasant, 2 + next(2), pos, next(10) == 0, next(10) == 0);
  }
  for (int i = 0; i < 60; ++i) {
    // Centres near and beyond the borders too, so the rectangle is clipped.
    const TPoint centre{next(ECON_SCAN_MAP + 800) - 400, next(ECON_SCAN_MAP + 800) - 400};
    const i32 radius = next(1600);
    for (i32 player : {2, 3}) {
      ASSERT_EQ(CountMilitaryAround(*map, centre, radius, Bit(player), &military), BruteForce(centre, radius, player))
          << "centre " << centre.x << "," << centre.y << " radius " << radius << " player " << player;
    }
  }
}
