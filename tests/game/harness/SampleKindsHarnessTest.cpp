// The building kinds of the sample content in the real game over the sample
// map: every shipped class loads, the map's towns and the settlements around
// them are made of the right engine kinds, and the sample scripts drive them
// (the outposts place their towers, the catapults call their crews in and
// are finished, the gates open for the town's own people, a unit ordered
// through a teleport comes out at its pair, the sacred site casts a spell
// once someone keeps it).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/harness/GameHarness.h"

namespace {

// The sample map's settlements by id (the harness sees the program's
// entities: the kinds' points come from the sample art).
constexpr i32 KINDS_DUNOCORUM = 0;
constexpr i32 KINDS_CASTRA = 1;
constexpr i32 KINDS_GAUL_OUTPOST = 3;
constexpr i32 KINDS_WEST_RING = 7;
constexpr i32 KINDS_EAST_RING = 8;
constexpr i32 KINDS_NEMETON = 9;
// How long the scripts get for what they do (ticks).
constexpr u32 KINDS_TICK_LIMIT = 3000;

class SampleKindsHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
  }

  static CVXSettlement* Town(i32 id) { return CVXSettlement::FromId(id); }
  // The first building of the class in the settlement, null when none.
  template <class T>
  static T* BuildingOf(i32 settlement, const char* className) {
    CVXSettlement* town = Town(settlement);
    if (!town) return nullptr;
    for (CVXBuilding* building : town->GetBuildingObjects()) {
      if (building->GetScriptClass()->name == className) return ObjectCast<T>(building);
    }
    return nullptr;
  }
  // Ticks until the condition holds; false when it never did.
  bool TickUntil(const std::function<bool()>& done) {
    for (u32 i = 0; i < KINDS_TICK_LIMIT; ++i) {
      if (done()) return true;
      if (!harness.Tick()) return false;
    }
    return done();
  }

  CGameHarness harness;
};

// Each shipped class of the building kinds makes an object of its engine
// class, and the map's objects of those classes are of it.
TEST_F(SampleKindsHarnessTest, ClassesAndMapObjectsAreOfTheirEngineKinds) {
  struct Case {
    const char* className;
    std::function<bool(CVXMapObj*)> isKind;
    bool onMap;
  };
  const auto townHall = [](CVXMapObj* o) { return ObjectCast<CVXTownHall>(o) != nullptr; };
  const auto barrack = [](CVXMapObj* o) { return ObjectCast<CVXBarrack>(o) != nullptr; };
  const auto catapult = [](CVXMapObj* o) { return ObjectCast<CVXCatapult>(o) != nullptr; };
  const auto plain = [](CVXMapObj* o) {
    return ObjectCast<CVXBuilding>(o) && !ObjectCast<CVXGate>(o) && !ObjectCast<CVXTownHall>(o);
  };
  const Case cases[] = {
      {"GaulHall", townHall, true},
      {"RomanHall", townHall, true},
      {"VillageHall", townHall, true},
      {"Stonehenge", townHall, true},
      {"GaulBarracks", barrack, true},
      {"RomanBarracks", barrack, true},
      {"Tavern", [](CVXMapObj* o) { return ObjectCast<CVXTavern>(o) != nullptr; }, true},
      {"Outpost", [](CVXMapObj* o) { return ObjectCast<CVXOutpost>(o) != nullptr; }, true},
      {"Teleport", [](CVXMapObj* o) { return ObjectCast<CVXTeleport>(o) != nullptr; }, true},
      {"Gate", [](CVXMapObj* o) { return ObjectCast<CVXGate>(o) != nullptr; }, true},
      {"Wall", plain, true},
      {"GCatapult", catapult, true},
      {"RCatapult", catapult, true},
      {"CCatapult", catapult, false},
      {"ICatapult", catapult, false},
      {"FakeTower", plain, false},
      {"CatapultTower", plain, false},
  };
  std::map<std::string, std::vector<CVXScriptObj*>> onMap;
  for (CVXScriptObj* object : harness.ScriptObjects()) onMap[object->GetScriptClass()->name].push_back(object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    CVXScriptClass* scriptClass = g_SCRegistry->FindClass(c.className);
    ASSERT_NE(scriptClass, nullptr);
    CVXMapObj* made = nullptr;
    ASSERT_EQ(CVXScriptClass::CreateObject(scriptClass, &made), nullptr);
    EXPECT_TRUE(c.isKind(made));
    delete made;
    EXPECT_EQ(!onMap[c.className].empty(), c.onMap);
    for (CVXScriptObj* object : onMap[c.className]) EXPECT_TRUE(c.isKind(object));
  }
  // The catapults' races are the order "PlaceCatapult" counts them in.
  const char* const races[] = {"GCatapult", "RCatapult", "CCatapult", "ICatapult"};
  for (i32 race = 0; race < 4; ++race) EXPECT_EQ(g_SCRegistry->FindClass(races[race])->race, race) << races[race];

  // The gates and taverns belong to their towns; the halls stay central.
  for (i32 id : {KINDS_DUNOCORUM, KINDS_CASTRA}) {
    SCOPED_TRACE(id);
    CVXSettlement* town = Town(id);
    ASSERT_NE(town, nullptr);
    EXPECT_NE(BuildingOf<CVXGate>(id, "Gate"), nullptr);
    EXPECT_NE(BuildingOf<CVXTavern>(id, "Tavern"), nullptr);
    auto* hall = ObjectCast<CVXTownHall>(HandleGet(town->centralBuilding));
    ASSERT_NE(hall, nullptr);
    EXPECT_FALSE(hall->IsBusy());
  }
  // The rings are paired with each other, and nobody has used them yet.
  auto* west = BuildingOf<CVXTeleport>(KINDS_WEST_RING, "Teleport");
  auto* east = BuildingOf<CVXTeleport>(KINDS_EAST_RING, "Teleport");
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east, nullptr);
  EXPECT_EQ(west->GetDestination(), east->handle);
  EXPECT_EQ(east->GetDestination(), west->handle);
  EXPECT_EQ(west->GetExitVector(), (TPoint{0, 90}));
  EXPECT_FALSE(west->WasTraversedBy(0));
}

// The outposts put their towers on their tower points when the game starts;
// the towers join the outpost's settlement, belong to its owner and take no
// damage.
TEST_F(SampleKindsHarnessTest, OutpostsPlaceTheirTowersAtTheFirstRun) {
  auto* outpost = BuildingOf<CVXOutpost>(KINDS_GAUL_OUTPOST, "Outpost");
  ASSERT_NE(outpost, nullptr);
  std::vector<CVXBuilding*> towers;
  ASSERT_TRUE(TickUntil([&] {
    towers.clear();
    for (CVXBuilding* b : Town(KINDS_GAUL_OUTPOST)->GetBuildingObjects()) {
      if (b->GetScriptClass()->name == "FakeTower") towers.push_back(b);
    }
    return !towers.empty();
  }));
  ASSERT_EQ(towers.size(), 2u);
  for (CVXBuilding* tower : towers) {
    EXPECT_EQ(tower->GetPlayerIndex(), outpost->GetPlayerIndex());
    // Where the tops of the outpost's front corner towers are seen: the
    // points lie 40 to either side and 40 pixels up the screen (the ground's
    // height moves them a little).
    EXPECT_EQ(std::abs(tower->GetPos().x - outpost->GetPos().x), 40);
    EXPECT_NEAR(tower->GetPos().y - outpost->GetPos().y, -40 * 256 / 181, 8);
    const i32 health = tower->health;
    EXPECT_FALSE(tower->Damage(100));
    EXPECT_EQ(tower->health, health);
  }
}

// The catapults call in the crewmen standing by them; standing whole on the
// map they are finished at once, and their crew then works them.
TEST_F(SampleKindsHarnessTest, CatapultsTakeTheirCrewInAndFireAtWill) {
  std::vector<CVXCatapult*> catapults;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (auto* catapult = ObjectCast<CVXCatapult>(object)) catapults.push_back(catapult);
  }
  ASSERT_EQ(catapults.size(), 2u);
  ASSERT_TRUE(TickUntil([&] {
    for (CVXCatapult* c : catapults) {
      if (c->CrewCount() < 3 || c->built != 1) return false;
    }
    return true;
  }));
  for (CVXCatapult* catapult : catapults) {
    SCOPED_TRACE(catapult->GetScriptClass()->name);
    EXPECT_EQ(catapult->buildframe, -1);
    EXPECT_FALSE(catapult->IsDead());
    ASSERT_TRUE(TickUntil([&] {
      const CVXCmd* running = catapult->GetCommand(0);
      return running && running->method == "autofire";
    }));
  }
}

// A crewed catapult's "autofire" throws at an enemy building that comes
// within its reach: the stone's splash wears the building down.
TEST_F(SampleKindsHarnessTest, ACrewedCatapultThrowsAtAnEnemyBuildingInReach) {
  CVXCatapult* catapult = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (object->GetScriptClass()->name == "GCatapult") catapult = ObjectCast<CVXCatapult>(object);
  }
  ASSERT_NE(catapult, nullptr);
  ASSERT_TRUE(TickUntil([&] { return catapult->CrewCount() == 3 && catapult->built == 1; }));
  // A Roman house of their town, 700 south of the catapult: within its
  // range (300 to 1300) and its sight.
  auto* house =
      ObjectCast<CVXBuilding>(harness.Make("RomanHouse", 1, {catapult->GetPos().x, catapult->GetPos().y + 700}));
  ASSERT_NE(house, nullptr);
  Town(KINDS_CASTRA)->AddBuilding(house->handle);
  const i32 whole = house->health;
  ASSERT_TRUE(TickUntil([&] { return house->health < whole; }));
  EXPECT_EQ(catapult->target, house->handle);
}

// A town's gate opens while its own people stand near it and no enemy does.
TEST_F(SampleKindsHarnessTest, GatesOpenForTheirOwnPeople) {
  CVXGate* gate = BuildingOf<CVXGate>(KINDS_DUNOCORUM, "Gate");
  ASSERT_NE(gate, nullptr);
  ASSERT_TRUE(gate->IsClosed());
  CVXScriptObj* friendly = harness.Make("GaulAxeman", 0, {gate->GetPos().x, gate->GetPos().y + 120});
  ASSERT_NE(friendly, nullptr);
  ASSERT_TRUE(TickUntil([&] { return gate->IsFullyOpen(); }));
  EXPECT_TRUE(gate->IsPassable());
}

// A unit ordered through the west ring comes out south of the east ring,
// and its player has used the west ring since.
TEST_F(SampleKindsHarnessTest, UnitsPassThroughTeleportsToTheirPair) {
  auto* west = BuildingOf<CVXTeleport>(KINDS_WEST_RING, "Teleport");
  auto* east = BuildingOf<CVXTeleport>(KINDS_EAST_RING, "Teleport");
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east, nullptr);
  CVXScriptObj* traveller = harness.Make("GaulAxeman", 0, {west->GetPos().x, west->GetPos().y + 200});
  ASSERT_NE(traveller, nullptr);
  ASSERT_EQ(harness.Order(0, traveller, "teleport", west->GetPos(), true, west->handle), nullptr);
  ASSERT_TRUE(TickUntil([&] { return west->WasTraversedBy(0); }));
  const TPoint out = traveller->GetPos();
  EXPECT_LT(std::abs(out.x - east->GetPos().x), 200) << out.x;
  EXPECT_LT(std::abs(out.y - (east->GetPos().y + 90)), 200) << out.y;
  EXPECT_FALSE(east->WasTraversedBy(0));
}

// The sacred site casts nothing while nobody keeps it; with one of its
// owner's people inside it casts the first spell of its round.
TEST_F(SampleKindsHarnessTest, SacredSiteCastsOnceSomeoneKeepsIt) {
  auto* site = BuildingOf<CVXTownHall>(KINDS_NEMETON, "Stonehenge");
  ASSERT_NE(site, nullptr);
  ASSERT_NE(g_GlobalSpells, nullptr);
  for (u32 i = 0; i < 100; ++i) ASSERT_TRUE(harness.Tick());
  EXPECT_FALSE(site->IsBusy());
  EXPECT_TRUE(g_GlobalSpells->GetSpells().empty());
  auto* keeper = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", 0, {site->GetPos().x, site->GetPos().y + 150}));
  ASSERT_NE(keeper, nullptr);
  ASSERT_NE(keeper->EnterHolder(Town(KINDS_NEMETON)->holder, true), 0);
  ASSERT_TRUE(TickUntil([&] { return site->IsBusy(); }));
  ASSERT_EQ(g_GlobalSpells->GetSpells().size(), 1u);
  EXPECT_EQ(g_GlobalSpells->GetSpell(*site), 1);
}

}  // namespace
