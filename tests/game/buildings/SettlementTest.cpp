/*
 * Checks settlements as a whole: how kinds, script classes and map records turn into owner,
 * population, holder and warehouse values, and how threads, capture, tower fire, owner changes,
 * saves and dumps behave afterwards. The tests build their settlements through the shared fixture
 * or put them straight into the map's slot list, whose slots own them. Time is driven by hand: a
 * test moves the clock with RunTo, then reads values that depend on the current time. Doubles put
 * in place of global services record what a settlement reports to the world. The save tests must
 * drop the original before loading, because the loaded settlement claims the same handles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/SettleFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace settle_test {
namespace {

// The editor's world mode: settlements arm no threads.
class CSettleEditorMode : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

// Collects the ids and returns them sorted, so a test compares which threads are armed and does
// not depend on the order in which the table holds them.
std::vector<u32> SettleThreadIds(const CVXSettlement& settlement) {
  std::vector<u32> ids;
  for (u32 i = 0; i < settlement.GetThreadTableCount(); ++i) ids.push_back(settlement.GetThreadAt(i)->id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// With ZV_WRITE_CORPUS=1: the settlement as a seed of the saved-settlement
// fuzzer, which loads it as the one record "obj".
void SettleWriteSeed(const char* name, CVXSettlement& settlement) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  const Bytes seed = PersistSave([&](CVXPersistStream& stream) { (void)stream.PersistObject(&settlement, "obj"); });
  // Binary mode keeps the bytes unchanged on every platform. The stream does not create
  // directories, so without the corpus folder nothing is written and the test still goes on.
  std::ofstream(SourceDir() + "/fuzz/corpus/settlementsave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

// The slot counts the siege-spot cache was reset to.
class CSettleSiegeSpots : public IVXWorldObjects {
 public:
  void ResetSiegeSpotCache(u32 slotCount) override { counts.push_back(slotCount); }
  std::vector<u32> counts;
};

// Kinds 0, 1 and 2 select Outpost, Townhall and Village; 3 and 7 have no entry of their own and
// must fall back to the Outpost with no production. Apart from class and production, the expected
// values are the same for each kind.
TEST_F(SettleTest, KindsOfTheMapFileSetClassCaptureAndProduction) {
  struct TCase {
    i32 kind;
    const char* className;
    i32 gold;
    i32 food;
  } cases[] = {{0, "Outpost", 0, 0}, {1, "Townhall", 20, 0}, {2, "Village", 0, 30}, {3, "Outpost", 0, 0},
               {7, "Outpost", 0, 0}};
  for (const TCase& c : cases) {
    // Player 2, room for 6 units, 70 gold and 80 food: four different numbers, so a mix-up between
    // holder size and the two stocks shows up in the checks below.
    CVXSettlement* s = MakeKindSettlement(2, c.kind, 6, 70, 80);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(s->classOfFirstBuilding, c.className);
    EXPECT_EQ(s->canBeCaptured, 1);
    EXPECT_EQ(s->canBeAttacked, 1);
    EXPECT_EQ(s->goldProduction, c.gold);
    EXPECT_EQ(s->foodProduction, c.food);
    EXPECT_EQ(s->maxPopulation, 100);
    EXPECT_EQ(s->population, 50);
    EXPECT_EQ(s->GetPlayerIndex(), 2);
    EXPECT_EQ(s->GetPlayer(), &players->players[2]);
    ASSERT_NE(s->GetHolder(), nullptr);
    ASSERT_NE(s->GetWarehouse(), nullptr);
    // Holder and warehouse are separate handle objects that point back at the settlement by
    // handle, so both links are checked against the settlement's own handle.
    EXPECT_EQ(s->GetHolder()->settlement, s->handle);
    EXPECT_EQ(s->GetHolder()->maxunits, 6);
    EXPECT_EQ(s->GetWarehouse()->settlement, s->handle);
    EXPECT_EQ(s->GetWarehouse()->GetStock(RESOURCE_GOLD), 70);
    EXPECT_EQ(s->GetWarehouse()->GetStock(RESOURCE_FOOD), 80);
    EXPECT_EQ(s->GetWarehouse()->GetMax(RESOURCE_FOOD), 2000);
    EXPECT_EQ(s->deleteBuildings, 1);
    EXPECT_EQ(s->centralBuilding, HANDLE_NONE);
  }
}

// Valid owners are 0 to 15. The cases take the first index past the end, one far past it and a
// negative one; each must leave a null player and index -1 instead of reading outside the player
// table.
TEST_F(SettleTest, OwnerOutsideTheSixteenPlayersLeavesNoOwner) {
  for (i32 player : {16, 40, -1}) {
    CVXSettlement* s = MakeKindSettlement(player, SETTLEMENT_KIND_TOWN);
    EXPECT_EQ(s->GetPlayer(), nullptr) << player;
    EXPECT_EQ(s->GetPlayerIndex(), -1) << player;
  }
}

TEST_F(SettleTest, ClassFoundedSettlementTakesTheClassValuesForMinusOne) {
  const CVXScriptClass* hall = classes->FindClass("SettleHall");
  ASSERT_NE(hall, nullptr);
  auto& slots = map->GetSettlements();
  // Every count is -1 here, so population, holder size, warehouse limits and stocks must come from
  // the script class. The slot takes ownership of the raw pointer on the next line.
  auto* all = new CVXSettlement(0, 1, *hall, -1, -1, -1, -1, -1, -1, -1);
  slots[0].reset(all);
  EXPECT_EQ(all->classOfFirstBuilding, "SettleHall");
  EXPECT_EQ(all->canBeCaptured, 1);
  EXPECT_EQ(all->canBeAttacked, 0);
  EXPECT_EQ(all->goldProduction, 20);
  EXPECT_EQ(all->foodProduction, 0);
  EXPECT_EQ(all->maxPopulation, 40);
  EXPECT_EQ(all->population, 12);
  EXPECT_EQ(all->exitInterval, 250);
  EXPECT_EQ(all->GetHolder()->maxunits, 7);
  EXPECT_EQ(all->GetWarehouse()->GetMax(RESOURCE_GOLD), 500);
  EXPECT_EQ(all->GetWarehouse()->GetMax(RESOURCE_FOOD), 600);
  EXPECT_EQ(all->GetWarehouse()->GetStock(RESOURCE_GOLD), 50);
  EXPECT_EQ(all->GetWarehouse()->GetStock(RESOURCE_FOOD), 60);

  // Given counts win; the food and gold arguments come in that order.
  auto* given = new CVXSettlement(1, 1, *classes->FindClass("SettleFarm"), 9, 3, 90, 95, 8, 11, 22);
  // In argument order, 9 is the maximum population, 3 the holder's size, 8 the population, 11 the
  // food and 22 the gold. Capture, attack and production flags are not arguments and still come
  // from the class SettleFarm.
  slots[1].reset(given);
  EXPECT_EQ(given->canBeCaptured, 0);
  EXPECT_EQ(given->canBeAttacked, 1);
  EXPECT_EQ(given->goldProduction, 0);
  EXPECT_EQ(given->foodProduction, 30);
  EXPECT_EQ(given->maxPopulation, 9);
  EXPECT_EQ(given->population, 8);
  EXPECT_EQ(given->GetHolder()->maxunits, 3);
  EXPECT_EQ(given->GetWarehouse()->GetStock(RESOURCE_FOOD), 11);
  EXPECT_EQ(given->GetWarehouse()->GetStock(RESOURCE_GOLD), 22);
  EXPECT_EQ(given->exitInterval, 0);
}

TEST_F(SettleTest, ThreadsStartAtOnceInTheGameAndNotInTheEditor) {
  CVXSettlement* played = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  // The clock leaves 0 before the threads start, so a due time of 40 proves that they are armed
  // for the current moment and not merely left at zero.
  RunTo(40);
  played->StartThreads();
  EXPECT_EQ(SettleThreadIds(*played), (std::vector<u32>{3, 4, 5, 7, 8, 9, 10}));
  for (u32 i = 0; i < played->GetThreadTableCount(); ++i) EXPECT_EQ(played->GetThreadAt(i)->time, 40u);

  // The editor mode replaces the global world mode from here to the end of the test. The first
  // settlement has already started its threads, so just the second one meets the editor.
  TServiceScope<IVXWorldMode, CSettleEditorMode> editor(g_WorldMode);
  CVXSettlement* edited = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  edited->StartThreads();
  EXPECT_EQ(edited->GetThreadTableCount(), 0u);
}

TEST_F(SettleTest, UnknownThreadIdIsLoggedAndIgnored) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  s->StartThreads();
  (void)TakeLog();
  // The log was emptied just before, so the message found below can come only from this call. The
  // id is written in decimal: 0x12345678 is 305419896.
  TVXThread stray;
  stray.id = 0x12345678;
  s->OnThread(stray);
  EXPECT_NE(TakeLog().find("Invalid thread ID: 305419896"), std::string::npos);
}

// ---- capture

TEST_F(SettleTest, CaptureRulesWithoutCentralBuildingInOrder) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXScriptObj* enemy = Make("Footman", 3, {500, 500});
  CVXScriptObj* friendly = Make("Footman", 0, {500, 500});
  // With the clock at 2000 a last query at 1501 lies 499 back and is refused, while one at 1500
  // lies 500 back and passes. The cases with a last query of 0 are 2000 back, so the interval does
  // not decide them.
  RunTo(2000);
  struct TCase {
    const char* what;
    i32 canBeCaptured;
    u32 lastQuery;
    CVXScriptObj* unit;
    bool garrisoned;
    bool expected;
  } cases[] = {
      {"capture off", 0, 0, enemy, false, false},
      {"queried 499 ago", 1, 1501, enemy, false, false},
      {"queried 500 ago", 1, 1500, enemy, false, true},
      {"no unit", 1, 0, nullptr, false, false},
      {"own unit", 1, 0, friendly, false, false},
      {"garrison inside", 1, 0, enemy, true, false},
      {"no central building", 1, 0, enemy, false, true},
  };
  // One settlement serves all the cases, so each round sets both fields again and takes the
  // garrison out afterwards. A unit left inside would make the last case fail, as it expects a
  // capture of an empty settlement.
  for (const TCase& c : cases) {
    s->canBeCaptured = c.canBeCaptured;
    s->lastCaptureQuery = c.lastQuery;
    CVXUnit* inside = c.garrisoned ? Garrison(*s, "SettlePeasant", 0) : nullptr;
    EXPECT_EQ(s->CanBeCaptured(c.unit), c.expected) << c.what;
    if (inside) s->GetHolder()->RemoveUnit(inside->handle);
  }
}

// ---- tower fire and garrison

TEST_F(SettleTest, FireRateCountsAtMostTenNonMilitaryUnits) {
  struct TCase {
    i32 military;
    i32 civil;
    i32 rate;  // ISqrt(min(civil, 10) + military) * 150 / 100
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 4, 3}, {4, 5, 4}, {0, 10, 4}, {0, 20, 4}, {16, 20, 7}};
  // Worked through: 4 military and 5 civil give ISqrt(9) = 3, and 3 * 150 / 100 = 4. With 20 civil
  // units ten count, so ISqrt(10) = 3 gives 4 again; uncounted, the limit would show as 6. With 16
  // military and 20 civil it is ISqrt(26) = 5, hence 7.
  for (const TCase& c : cases) {
    CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN, 100);
    for (i32 i = 0; i < c.military; ++i) Garrison(*s, "Footman");
    for (i32 i = 0; i < c.civil; ++i) Garrison(*s, "SettlePeasant");
    EXPECT_EQ(s->GetFireRate(), c.rate) << c.military << " military, " << c.civil << " others";
  }
}

TEST_F(SettleTest, ReloadTimeFollowsTheLastShot) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN, 100);
  for (i32 i = 0; i < 4; ++i) Garrison(*s, "Footman");
  ASSERT_EQ(s->GetFireRate(), 3);  // reload 1000 / 3 = 333
  RunTo(1000);
  struct TCase {
    u32 lastFired;
    u32 expected;
  } cases[] = {{1000, 333}, {900, 233}, {667, 0}, {668, 1}, {0, 0}};
  // The answer is 333 less the time since the shot, and not below 0. At 1000, a shot at 900 leaves
  // 333 - 100 = 233, one at 668 leaves 1, and one at 667 is exactly reloaded.
  for (const TCase& c : cases) {
    s->SetLastFired(c.lastFired);
    EXPECT_EQ(s->GetReloadTime(), c.expected) << c.lastFired;
  }
  // A shot stamped in the future (a time from before a restart) counts as none.
  s->SetLastFired(5000);
  EXPECT_EQ(s->GetReloadTime(), 0u);
  // Asking for the reload time also clears the future stamp. If it stayed, the tower would be held
  // back until the clock caught up with 5000.
  EXPECT_EQ(s->lastFired, 0u);
  // Without a garrison the rate is 0 and nothing ever reloads.
  CVXSettlement* empty = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  empty->SetLastFired(1000);
  EXPECT_EQ(empty->GetReloadTime(), 0u);
}

TEST_F(SettleTest, GarrisonDamageHitsOneDrawnUnitScaled) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN, 100);
  s->DamageGarrison(40);
  EXPECT_TRUE(game->draws.empty()) << "an empty holder draws nothing";

  std::vector<CVXUnit*> units;
  for (i32 i = 0; i < 3; ++i) units.push_back(Garrison(*s, "Footman"));
  s->DamageGarrison(40);
  ASSERT_EQ(game->draws.size(), 1u);
  // A single draw over the inclusive range 0 to 2 picks one of the three units. The number and
  // range of draws matter because the generator's sequence is shared by the game.
  EXPECT_EQ(game->draws[0], (std::pair<i32, i32>{0, 2}));
  i32 lost = 0;
  i32 hit = 0;
  // The drawn unit is not named by the test; it counts the units below full health, and exactly
  // one of them may have lost any.
  for (CVXUnit* u : units) {
    if (u->health != u->maxhealth) {
      ++hit;
      lost = u->maxhealth - u->health;
    }
  }
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(lost, 20);  // 40 x DamageAmplify 50 / 100
}

// ---- owner

TEST_F(SettleTest, OwnerChangeMovesCapturedGoldAndResetsSupply) {
  // The 345 gold is the amount the capture statistics must report. The preserve flag is set to 1
  // next, so that its reset to 0 shows whether an owner change really took place.
  CVXSettlement* s = MakeKindSettlement(1, SETTLEMENT_KIND_TOWN, 10, 345, 0);
  s->GetWarehouse()->preserve = 1;
  s->SetPlayer(1);
  EXPECT_TRUE(stats.moves.empty()) << "the same owner changes nothing";
  EXPECT_TRUE(ai.notices.empty());
  EXPECT_EQ(s->GetWarehouse()->preserve, 1);

  s->SetPlayer(4);
  EXPECT_EQ(s->GetPlayerIndex(), 4);
  EXPECT_EQ(s->GetPlayer(), &players->players[4]);
  ASSERT_EQ(stats.moves.size(), 1u);
  // The tuple reads old owner, new owner, gold moved. The notice to the AI below has the
  // settlement's id first, then the old and the new owner.
  EXPECT_EQ(stats.moves[0], std::make_tuple(1, 4, 345));
  EXPECT_EQ(s->GetWarehouse()->preserve, 0);
  ASSERT_EQ(ai.notices.size(), 1u);
  EXPECT_EQ(ai.notices[0], std::make_tuple(s->id, 1, 4));

  // Indices from scripts and the network outside 0..15 are refused.
  for (i32 bad : {-1, 16, 1000}) s->SetPlayer(bad);
  EXPECT_EQ(s->GetPlayerIndex(), 4);
  EXPECT_EQ(stats.moves.size(), 1u);
}

// ---- persistence and dump

TEST_F(SettleTest, SaveLoadSaveGivesTheSameBytes) {
  CVXSettlement* s = MakeKindSettlement(5, SETTLEMENT_KIND_VILLAGE, 8, 123, 456);
  s->StartThreads();
  // Threads were armed for time 0, so running to 10 lets them fire once before the save. That is
  // when thread 8 leaves the table, which is why it is absent from the ids after the load.
  RunTo(10);
  // The fields get values that differ from one another, so two fields swapped between saving and
  // loading cannot cancel out.
  s->name = "Riverside";
  s->loan = 77;
  s->loyalty = 640;
  s->loyaltyCap = -12;
  s->firstToRepair = 3;
  s->lastFired = 5;
  s->lastExited = 6;
  s->lastCaptureQuery = 7;
  s->exitInterval = 9;
  s->popDied = 4;
  s->deleteBuildings = 0;
  CVXUnit* inside = Garrison(*s, "Footman", 5);
  ASSERT_NE(inside, nullptr);
  const Bytes first = PersistSave(*s);
  ASSERT_FALSE(first.empty());
  // The seed goes without the unit's script threads: the fuzzer has no scripts.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    // The threads are killed after the compared bytes were taken, so writing a seed does not alter
    // what the test checks.
    for (i32 slot = 0; slot < inside->GetMaxScripts(); ++slot) (void)inside->KillThread(slot, 0, 0);
    SettleWriteSeed("village", *s);
  }
  // The loaded settlement takes the saved handles back: the original goes first.
  made.clear();
  DropSettlement(s);

  auto loaded = std::make_unique<CVXSettlement>();
  ASSERT_EQ(PersistLoad(*loaded, first), nullptr);
  EXPECT_EQ(loaded->id, 0);
  EXPECT_EQ(loaded->name, "Riverside");
  EXPECT_EQ(loaded->classOfFirstBuilding, "Village");
  EXPECT_EQ(loaded->loan, 77);
  EXPECT_EQ(loaded->loyalty, 640);
  EXPECT_EQ(loaded->loyaltyCap, -12);
  EXPECT_EQ(loaded->deleteBuildings, 0);
  EXPECT_EQ(loaded->GetPlayerIndex(), 5);
  EXPECT_EQ(loaded->GetPlayer(), &players->players[5]);
  ASSERT_NE(loaded->GetWarehouse(), nullptr);
  EXPECT_EQ(loaded->GetWarehouse()->GetStock(RESOURCE_GOLD), 123);
  ASSERT_NE(loaded->GetHolder(), nullptr);
  EXPECT_EQ(loaded->GetHolder()->unitList.handles.size(), 1u);
  // The marker thread ran before the save and is not saved; the economy's are.
  EXPECT_EQ(SettleThreadIds(*loaded), (std::vector<u32>{3, 4, 5, 7, 9, 10}));
  // Saving the loaded settlement again covers the fields without a check of their own: a value
  // lost or changed by the load would alter the bytes.
  EXPECT_EQ(PersistSave(*loaded), first);
  map->GetSettlements()[0] = std::move(loaded);
}

// A settlement's table holds the economy's steps, which re-arm themselves and
// which nothing arms again after a load: other ids in their room would stop
// its production, growth and loyalty for good.
TEST_F(SettleTest, SavesWithForeignThreadIdsAreRefused) {
  const struct {
    const char* name;
    bool fill;  // only foreign ids, up to the table's end; else one beside the own ones
  } cases[] = {
      {"the unused id 6 beside the economy's", false},
      {"foreign ids filling the table", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_VILLAGE);
    s->StartThreads();
    // For the filling case the settlement's own threads are removed first, then ids from 100
    // upwards are added until the table reaches its capacity. In the other case the loop body runs
    // once and adds id 6 beside the existing ones.
    if (c.fill) (void)s->KillAllThreads();
    u32 id = c.fill ? 100 : 6;
    do {
      ASSERT_NE(s->SetThreadDelay(id++, 50), nullptr);
    } while (c.fill && s->GetThreadTableCount() < s->GetThreadCount());
    const Bytes bytes = PersistSave(*s);
    if (c.fill) SettleWriteSeed("foreign_thread_ids", *s);
    made.clear();
    DropSettlement(s);
    auto loaded = std::make_unique<CVXSettlement>();
    EXPECT_EQ(PersistLoad(*loaded, bytes), ERR_INVALIDFORMAT);
  }
}

// The cuts range from no bytes at all to a single missing byte, so the load has to notice the end
// of data at different depths: before the first field, within the settlement and within what it
// owns.
TEST_F(SettleTest, CutSaveFailsTheLoadWithoutLeaks) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  s->name = "Cut";
  Garrison(*s, "Footman");
  const Bytes whole = PersistSave(*s);
  made.clear();
  DropSettlement(s);
  for (size_t cut : {size_t{0}, size_t{5}, whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    auto loaded = std::make_unique<CVXSettlement>();
    EXPECT_NE(PersistLoad(*loaded, part), nullptr) << cut;
  }
}

// A holder or warehouse saved without a handle could never be reached nor
// ended by its settlement: the load fails and the stream ends the object.
TEST_F(SettleTest, HolderOrWarehouseWithoutHandleFailsTheLoad) {
  for (const bool ofWarehouse : {false, true}) {
    CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
    Garrison(*s, "Footman");
    CHandleObject* part = ofWarehouse ? static_cast<CHandleObject*>(s->GetWarehouse()) : s->GetHolder();
    ASSERT_NE(part, nullptr);
    Bytes whole = PersistSave(*s);
    // The part's record as the settlement wrote it: class number, then handle.
    const Bytes alone = PersistSave([&](CVXPersistStream& stream) { (void)stream.PersistObject(part, "obj"); });
    // The part saved on its own is searched for inside the settlement's save, which finds its
    // record without knowing the layout of the fields before it.
    const auto at = std::search(whole.begin(), whole.end(), alone.begin(), alone.end());
    ASSERT_NE(at, whole.end()) << ofWarehouse;
    // The class number takes bytes 0 and 1 of the record, so these two are the handle. Setting
    // both to 0xff turns it into the value for no handle and leaves the rest of the save intact.
    at[2] = 0xff;
    at[3] = 0xff;
    made.clear();
    DropSettlement(s);
    // Remembers which handles were in use before the load. After the failure just the newly taken
    // ones are deleted, so objects of the fixture are left alone.
    std::vector<bool> taken(HANDLE_NONE);
    for (u32 h = 0; h < HANDLE_NONE; ++h) taken[h] = HandleGet(static_cast<THandle>(h)) != nullptr;
    auto loaded = std::make_unique<CVXSettlement>();
    EXPECT_NE(PersistLoad(*loaded, whole), nullptr) << ofWarehouse;
    // What the table took before the fault (the settlement, the unit inside) is the caller's to end.
    if (loaded->handle != HANDLE_NONE && HandleGet(loaded->handle) == loaded.get()) (void)loaded.release();
    // If the table already holds the settlement, this loop deletes it through its handle. That is
    // why the unique pointer has let go of it by now; otherwise it would be deleted twice.
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      if (!taken[h]) delete HandleGet(static_cast<THandle>(h));
    }
  }
}

TEST_F(SettleTest, DumpWritesOneLinePerValue) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN, 10, 11, 12);
  s->loan = 3;
  s->exitInterval = 4;
  CStoreFile file;
  s->Dump(file);
  std::string text(file.GetSize(), '\0');
  // Writing leaves the file position at the end, so it has to go back to the start before the text
  // can be read.
  ASSERT_EQ(file.Seek(0, SEEK_FROM_START), nullptr);
  ASSERT_EQ(file.Read(text.data(), static_cast<u32>(text.size()), nullptr), nullptr);
  const std::string expected =
      "ID=0\nclass=Townhall\ncapture/attack/gold/food=1 1 20 0\npop/maxpop=50 100\ngold/food=11 12\n"
      "first to repair=0\nlast tower fire time=0\nlast unit exit time=0\nlast capture query time=0\n"
      "exit interval=4\nloan=3\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // The first line carries the handle, a number that depends on the table, so it is checked by its
  // label and kept out of the expected block.
  EXPECT_EQ(text.find("handle="), 0u) << text;
}

// ---- the map's settlement list

TEST_F(SettleTest, MapRecordsMakeSettlementsInTheirSlots) {
  TServiceScope<IVXWorldObjects, CSettleSiegeSpots> siegeSpots(g_WorldObjects);
  CVXMapSettlementsKeeper keeper;
  auto& slots = map->GetSettlements();
  // The list starts with ten slots. A record with id 12 must grow it to 13, leave the slots
  // between empty, and reset the siege-spot cache once with the new count.
  ASSERT_EQ(slots.size(), 10u);
  TVXSettlementRecord town;
  town.id = 12;
  town.player = 2;
  town.classOfFirstBuilding = "SettleHall";
  town.maxPopulation = 33;
  town.population = 20;
  town.gold = 5;
  town.name = "North";
  ASSERT_TRUE(keeper.MakeSettlement(*map, town));
  ASSERT_EQ(slots.size(), 13u);
  EXPECT_EQ(slots[10], nullptr);
  EXPECT_EQ(siegeSpots.impl.counts, (std::vector<u32>{13}));
  auto* north = ObjectCast<CVXSettlement>(slots[12].get());
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(north->id, 12);
  EXPECT_EQ(north->name, "North");
  EXPECT_EQ(north->maxPopulation, 33);
  EXPECT_EQ(north->GetHolder()->maxunits, 7);  // always the class's
  EXPECT_EQ(north->GetWarehouse()->GetStock(RESOURCE_GOLD), 5);
  // The record sets gold but no food, so the stock of 60 comes from the class SettleHall.
  EXPECT_EQ(north->GetWarehouse()->GetStock(RESOURCE_FOOD), 60);
  EXPECT_EQ(SettleThreadIds(*north), (std::vector<u32>{3, 4, 5, 7, 8, 9, 10}));
  EXPECT_EQ(CVXSettlement::FromId(12), north);
  // Slot 12 is taken, yet the free index is the lowest empty slot and not the one after the last
  // settlement.
  EXPECT_EQ(CVXSettlement::GetFreeIndex(), 0);

  // The same slot again finds the settlement there and renames it.
  town.name = "North again";
  // A changed maximum shows that the second record passes on just its name: the settlement keeps
  // 33. The list does not grow, so the cache is not reset again.
  town.maxPopulation = 1;
  ASSERT_TRUE(keeper.MakeSettlement(*map, town));
  EXPECT_EQ(slots[12].get(), north);
  EXPECT_EQ(north->name, "North again");
  EXPECT_EQ(north->maxPopulation, 33);
  EXPECT_EQ(siegeSpots.impl.counts.size(), 1u);
}

TEST_F(SettleTest, MapRecordOutsideTheListBoundsIsRefused) {
  CVXMapSettlementsKeeper keeper;
  // The limit itself is the first id that no longer fits. The huge id has to be refused before the
  // list is resized, or it would ask for two thousand million slots.
  for (i32 bad : {-1, -100, SETTLEMENT_MAX_SLOTS, 2000000000}) {
    TVXSettlementRecord r;
    r.id = bad;
    r.classOfFirstBuilding = "SettleHall";
    EXPECT_FALSE(keeper.MakeSettlement(*map, r)) << bad;
  }
  EXPECT_EQ(map->GetSettlements().size(), 10u);
  TVXSettlementRecord unknown;
  unknown.id = 1;
  unknown.classOfFirstBuilding = "NoSuchClass";
  // Here the id fits but the class does not exist, and the slot must stay empty rather than hold a
  // half-made settlement.
  EXPECT_FALSE(keeper.MakeSettlement(*map, unknown));
  EXPECT_EQ(map->GetSettlements()[1], nullptr);
}

}  // namespace
}  // namespace settle_test
