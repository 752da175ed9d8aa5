// Holders: the garrison list, capacity, the buildings' notifications,
// repair points, the constants, destruction and persistence.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/world/WorldLoadState.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/HolderFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CHashIni.h"

namespace holder_test {
namespace {

// ZV_WRITE_CORPUS=1 keeps a save as a seed of the saved holder fuzzer.
void HolderWriteSeed(const char* file, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/holdersave/" + file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool HolderListed(THandle handle) {
  return std::find(g_HolderList.begin(), g_HolderList.end(), handle) != g_HolderList.end();
}

std::vector<THandle> HolderUnits(const CVXHolder& holder) {
  return {holder.unitList.handles.begin(), holder.unitList.handles.end()};
}

TEST_F(HolderTest, CapacityRefusesUnlessForcedAndCountsEachUnitOnce) {
  CVXHolder holder(HANDLE_NONE, 2);
  // (unit, forced, answer, units after)
  struct Step {
    THandle unit;
    bool forced;
    bool answer;
    i32 units;
  };
  const Step steps[] = {
      {10, false, true, 1},
      {11, false, true, 2},
      {12, false, false, 2},  // full
      {12, true, true, 3},    // forced: beyond the maximum
      {10, false, true, 3},   // already inside: true, not counted again
      {13, false, false, 3},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(holder.AddUnit(step.unit, step.forced), step.answer) << step.unit;
    EXPECT_EQ(holder.units, step.units) << step.unit;
  }
  EXPECT_EQ(HolderUnits(holder), (std::vector<THandle>{10, 11, 12}));
  holder.RemoveUnit(11);
  holder.RemoveUnit(99);  // not inside: nothing leaves
  EXPECT_EQ(HolderUnits(holder), (std::vector<THandle>{10, 12}));
  EXPECT_EQ(holder.units, 2);
}

TEST_F(HolderTest, HolderListFollowsConstructionDestructionAndLoading) {
  THandle first = HANDLE_NONE;
  Bytes saved;
  {
    CVXHolder a(HANDLE_NONE, 1);
    CVXHolder b(HANDLE_NONE, 1);
    first = a.handle;
    EXPECT_EQ(g_HolderList, (std::vector<THandle>{a.handle, b.handle}));
    saved = PersistSave(a);
  }
  EXPECT_TRUE(g_HolderList.empty());
  CVXHolder loaded;
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(loaded.handle, first);
  EXPECT_TRUE(HolderListed(first));
  // Loading it again does not list it twice.
  saved = PersistSave(loaded);
  HandleFree(loaded.handle);
  loaded.handle = HANDLE_NONE;
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(std::count(g_HolderList.begin(), g_HolderList.end(), first), 1);
}

TEST_F(HolderTest, RepairPointsAreTheRootOfUnitsPopulationAndCentralClass) {
  CVXHolder::s_PopulationRepairBase = 2;
  CVXHolder::s_GamePlayRead = true;
  CVXSettlement* town = MakeTown(0, 10, 0, 0, 100);
  CVXHolder* holder = town->GetHolder();
  ASSERT_NE(holder, nullptr);
  // Population 100 x 2 alone.
  EXPECT_EQ(holder->GetRepairPoints(), 14);  // ISqrt(200)
  CVXScriptObj* hall = Make("HolderHall");
  town->centralBuilding = hall->handle;
  EXPECT_EQ(holder->GetRepairPoints(), 16);  // ISqrt(200 + 56)
  // Units inside add their own repair rate (3 each for the military).
  for (i32 i = 0; i < 3; ++i) ASSERT_TRUE(holder->TakeIn(*MakeUnit(), false));
  EXPECT_EQ(holder->GetRepairPoints(), 16);  // ISqrt(265)
  town->population = 110;
  EXPECT_EQ(holder->GetRepairPoints(), 16);  // ISqrt(285)
  town->population = 134;
  EXPECT_EQ(holder->GetRepairPoints(), 18);  // ISqrt(333)
  // A holder of no settlement counts its units only.
  CVXHolder ship(HANDLE_NONE, 5);
  for (i32 i = 0; i < 3; ++i) ASSERT_TRUE(ship.TakeIn(*MakeUnit(), false));
  EXPECT_EQ(ship.GetRepairPoints(), 3);  // ISqrt(9)
}

TEST_F(HolderTest, PopulationRepairBaseIsReadOnceAndANegativeValueIsLoggedAndUsed) {
  CHashIni ini(8, 32);
  ASSERT_EQ(ini.SetString("GamePlay", "PopulationRepairBase", "-3"), nullptr);
  CVXHolder::LoadGamePlaySettings(&ini);
  EXPECT_EQ(CVXHolder::s_PopulationRepairBase, -3);
  EXPECT_NE(TakeLog().find("Invalid Parameter Value : PopulationRepairBase"), std::string::npos);
  // Read once: a later holder's read keeps the value.
  CVXSettlement* town = MakeTown(0, 10, 0, 0, 10);
  EXPECT_EQ(CVXHolder::s_PopulationRepairBase, -3);
  // Used as read: 56 - 10 x 3.
  town->centralBuilding = Make("HolderHall")->handle;
  EXPECT_EQ(town->GetHolder()->GetRepairPoints(), 5);
  // Below 0: no points.
  town->population = 100;
  EXPECT_EQ(town->GetHolder()->GetRepairPoints(), 0);
}

TEST_F(HolderTest, TakeInMovesTheUnitOffTheMapAndOutOfItsOldHolder) {
  CVXHolder first(HANDLE_NONE, 1);
  CVXHolder second(HANDLE_NONE, 1);
  CVXUnit* unit = ObjectCast<CVXUnit>(Make("Footman", 0, {500, 500}));
  ASSERT_TRUE(first.TakeIn(*unit, false));
  EXPECT_EQ(unit->holder, first.handle);
  EXPECT_EQ(unit->Pos, g_NoPoint);
  ASSERT_TRUE(second.TakeIn(*unit, false));
  EXPECT_EQ(unit->holder, second.handle);
  EXPECT_TRUE(HolderUnits(first).empty());
  EXPECT_EQ(first.units, 0);
  // A full holder refuses and the unit stays where it was.
  CVXUnit* other = MakeUnit();
  EXPECT_FALSE(second.TakeIn(*other, false));
  EXPECT_EQ(other->holder, HANDLE_NONE);
}

TEST_F(HolderTest, AUnitGoingAwayOrSteppingOutLeavesTheList) {
  CVXHolder holder(HANDLE_NONE, 4);
  CVXUnit* erased = MakeUnit();
  CVXUnit* placed = MakeUnit();
  CVXUnit* stays = MakeUnit();
  for (CVXUnit* unit : {erased, placed, stays}) ASSERT_TRUE(holder.TakeIn(*unit, false));
  const THandle stayed = stays->handle;
  erased->Erase();
  // Placed on the map: out of the holder.
  placed->SetPosition({600, 600}, false, false);
  EXPECT_EQ(placed->holder, HANDLE_NONE);
  EXPECT_EQ(HolderUnits(holder), std::vector<THandle>{stayed});
  EXPECT_EQ(holder.units, 1);
}

TEST_F(HolderTest, AUnitInsideStandsWhereItsBuildingOrShipStands) {
  CVXSettlement* town = MakeTown(0);
  CVXScriptObj* hall = Make("HolderHall", 0, {800, 640});
  CVXScriptObj* boat = Make("Footman", 0, {300, 200});
  CVXHolder aboard(HANDLE_NONE, 4);
  aboard.SetOwnerObj(boat->handle);
  CVXHolder loose(HANDLE_NONE, 4);
  CVXUnit* inTown = MakeUnit();
  CVXUnit* onBoat = MakeUnit();
  CVXUnit* nowhere = MakeUnit();
  ASSERT_TRUE(town->GetHolder()->TakeIn(*inTown, false));
  ASSERT_TRUE(aboard.TakeIn(*onBoat, false));
  ASSERT_TRUE(loose.TakeIn(*nowhere, false));
  TPoint at;
  // A settlement without a central building: the unit's own place.
  inTown->GetMapPos(at);
  EXPECT_EQ(at, g_NoPoint);
  town->centralBuilding = hall->handle;
  inTown->GetMapPos(at);
  EXPECT_EQ(at, (TPoint{800, 640}));
  onBoat->GetMapPos(at);
  EXPECT_EQ(at, (TPoint{300, 200}));
  nowhere->GetMapPos(at);
  EXPECT_EQ(at, g_NoPoint);
}

TEST_F(HolderTest, DestroyingAHolderErasesTheUnitsInside) {
  auto* holder = new CVXHolder(HANDLE_NONE, 4);
  CVXUnit* a = MakeUnit();
  CVXUnit* b = MakeUnit();
  const THandle ha = a->handle;
  const THandle hb = b->handle;
  ASSERT_TRUE(holder->TakeIn(*a, false));
  ASSERT_TRUE(holder->TakeIn(*b, false));
  const THandle h = holder->handle;
  delete holder;
  EXPECT_FALSE(HolderListed(h));
  EXPECT_EQ(HandleGet(ha), nullptr);
  EXPECT_EQ(HandleGet(hb), nullptr);
}

TEST_F(HolderTest, UnitsInsideAreSavedInTheHoldersScopeAndComeBack) {
  auto* holder = new CVXHolder(HANDLE_NONE, 4);
  holder->maxhealth = 300;
  holder->health = 120;
  holder->SetOwnerObj(77);
  CVXUnit* a = MakeUnit("Footman", 3);
  CVXUnit* b = MakeUnit("Footman", 5);
  a->experience = 4321;
  ASSERT_TRUE(holder->TakeIn(*a, false));
  ASSERT_TRUE(holder->TakeIn(*b, false));
  const THandle h = holder->handle;
  const std::vector<THandle> inside = HolderUnits(*holder);
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(holder, "holder"); });
  // The seed leaves out the units' script threads: the fuzzer has no scripts.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    for (CVXUnit* unit : {a, b}) {
      for (i32 slot = 0; slot < unit->GetMaxScripts(); ++slot) (void)unit->KillThread(slot, 0, 0);
    }
    HolderWriteSeed("garrison.sav", PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(holder, "holder"); }));
  }

  // Everything goes; the handles come back from the save.
  holder->unitList.Clear();
  delete holder;
  DestroyObjects();
  ASSERT_EQ(HandleGet(h), nullptr);

  CVXPersistent* read = nullptr;
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { read = s.PersistObject(nullptr, "holder"); }), nullptr);
  }
  auto* loaded = ObjectCast<CVXHolder>(read);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, h);
  EXPECT_TRUE(HolderListed(h));
  EXPECT_EQ(loaded->units, 2);
  EXPECT_EQ(loaded->maxunits, 4);
  EXPECT_EQ(loaded->maxhealth, 300);
  EXPECT_EQ(loaded->health, 120);
  EXPECT_EQ(loaded->ship, 77);
  EXPECT_EQ(HolderUnits(*loaded), inside);
  for (THandle u : inside) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(u));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->holder, h);
    EXPECT_EQ(unit->Pos, g_NoPoint);
    made.emplace_back(u, unit);
  }
  EXPECT_EQ(ObjectCast<CVXUnit>(HandleGet(inside[0]))->experience, 4321);
  EXPECT_EQ(ObjectCast<CVXUnit>(HandleGet(inside[1]))->GetPlayerIndex(), 5);
  // The same bytes again.
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded, "holder"); }), saved);
  loaded->unitList.Clear();
  delete loaded;
}

TEST_F(HolderTest, ASavedHolderWhoseUnitIsNoUnitIsRefused) {
  CVXHolder holder(HANDLE_NONE, 4);
  CVXScriptObj* guard = Make("Guard", 0, g_NoPoint);
  ASSERT_TRUE(holder.AddUnit(guard->handle, false));
  const Bytes saved = PersistSave(holder);
  // The plain script object was not saved as a unit: the list names it, the
  // object slot holds null, which loads.
  CVXHolder loaded;
  HandleFree(holder.handle);
  const THandle keep = holder.handle;
  holder.handle = HANDLE_NONE;
  g_HolderList.clear();
  EXPECT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(loaded.handle, keep);
  // A script object in the unit's place is not a unit: the load fails.
  const Bytes crafted = PersistSave([&](CVXPersistStream& s) {
    THandle h = 4000;
    s.PersistUShort(h, "Handle");
    THandle none = HANDLE_NONE;
    i32 one = 1;
    i32 zero = 0;
    s.PersistHandle(none, "settlement");
    s.PersistHandle(none, "ship");
    s.PersistInt(one, "maxunits");
    s.PersistInt(one, "units");
    s.PersistInt(zero, "maxhealth");
    s.PersistInt(zero, "health");
    ObjList list;
    list.handles.push_back(guard->handle);
    list.Persist(s);
    (void)s.PersistObject(guard, "unit");
  });
  CVXHolder refused;
  EXPECT_EQ(PersistLoad(refused, crafted), ERR_INVALIDFORMAT);
}

}  // namespace
}  // namespace holder_test
