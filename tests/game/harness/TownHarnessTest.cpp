// The sample map's towns in the real game for 20,000 ticks: a town of each
// people and a neutral village produce, grow and change loyalty by their
// own threads; a house hit hard burns and is repaired; a loan is paid back
// out of production; a unit of the first people beside the undefended
// village captures it through the settlement's capture test and owner
// change (nothing in the game captures on its own yet), after which the
// people's town sends mules of food to it along a supply link the test sets
// up, as a script's "Settlement::StartSupplyFood" and "Settlement::SendMule"
// would. Saves at ticks drawn from a fixed seed, each loaded into a fresh
// game, run on to the hash words (the fire-and-smoke word included) and a
// folded word of every settlement's state at every later tick; save, load,
// save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/QueryHooks.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 TOWNRUN_TICKS = 20000;
// The sample map's settlements by id.
constexpr i32 TOWNRUN_GAUL = 0;
constexpr i32 TOWNRUN_ROMAN = 1;
constexpr i32 TOWNRUN_VILLAGE = 2;
// The village's owner at the start: the slot whose settlements stand
// neutral (captured whatever their central building's health).
constexpr i32 TOWNRUN_NEUTRAL = SETTLEMENT_RESERVED_PLAYER_A;
// What the world does, by tick: a house of the first people's town is hit
// down to a burning state, the second people's town takes a loan and a
// script lowers its loyalty, a unit of the first people comes beside the
// village.
constexpr u32 TOWNRUN_DAMAGE_TICK = 300;
constexpr i32 TOWNRUN_DAMAGE_LEFT_PERCENT = 30;
constexpr u32 TOWNRUN_LOAN_TICK = 50;
constexpr i32 TOWNRUN_LOAN = 30;
constexpr u32 TOWNRUN_DISLOYAL_TICK = 700;
constexpr i32 TOWNRUN_DISLOYAL_TENTHS = 300;
constexpr u32 TOWNRUN_CAPTOR_TICK = 4000;
constexpr i32 TOWNRUN_CAPTOR_PLAYER = 0;
// Every this many ticks the first people's town sends a mule along its link.
constexpr u32 TOWNRUN_MULE_EVERY = 400;
// The seed of the save ticks and how many saves are reloaded.
constexpr u32 TOWNRUN_SAVE_SEED = 41;
constexpr u32 TOWNRUN_SAVES = 4;

struct TTownRunTick {
  TVXGameHashes hashes;
  u64 settlements = 0;
  bool operator==(const TTownRunTick&) const = default;
};

bool TownRunIsMule(THandle handle) {
  const auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle));
  const CVXScriptClass* cls = unit ? unit->GetScriptClass() : nullptr;
  return cls && cls->IsKindOfName("Trader");
}

class TownHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    for (i32 id : {TOWNRUN_GAUL, TOWNRUN_ROMAN, TOWNRUN_VILLAGE}) {
      CVXSettlement* town = CVXSettlement::FromId(id);
      ASSERT_NE(town, nullptr) << id;
      ASSERT_NE(town->GetCentralBuilding(), nullptr) << id;
      ASSERT_NE(town->GetWarehouse(), nullptr) << id;
    }
    ASSERT_EQ(Town(TOWNRUN_VILLAGE)->GetPlayerIndex(), TOWNRUN_NEUTRAL);
    ASSERT_NE(Town(TOWNRUN_GAUL)->GetPlayerIndex(), Town(TOWNRUN_ROMAN)->GetPlayerIndex());
    ASSERT_EQ(Town(TOWNRUN_GAUL)->GetPlayerIndex(), TOWNRUN_CAPTOR_PLAYER);
    ASSERT_NE(Victim(), nullptr);
  }

  static CVXSettlement* Town(i32 id) { return CVXSettlement::FromId(id); }
  // The building the run damages: the first town's first member that is
  // not its central building.
  static CVXBuilding* Victim() {
    CVXSettlement* town = Town(TOWNRUN_GAUL);
    for (CVXBuilding* building : town->GetBuildingObjects()) {
      if (building->handle != town->centralBuilding) return building;
    }
    return nullptr;
  }
  CVXScriptObj* Captor() { return ObjectCast<CVXScriptObj>(HandleGet(captorHandle)); }

  void Drive(u32 tick) {
    CVXSettlement* gaul = Town(TOWNRUN_GAUL);
    CVXSettlement* roman = Town(TOWNRUN_ROMAN);
    CVXSettlement* village = Town(TOWNRUN_VILLAGE);
    if (tick == TOWNRUN_LOAN_TICK) roman->SetLoan(TOWNRUN_LOAN);
    if (tick == TOWNRUN_DISLOYAL_TICK) roman->DecreaseLoyalty(TOWNRUN_DISLOYAL_TENTHS);
    if (tick == TOWNRUN_DAMAGE_TICK) {
      // As a script's "Obj::Damage" hits a building: the blow spreads fire
      // and smoke over the fire points of its entity, then takes the health.
      CVXBuilding* house = Victim();
      const i32 blow = house->health - house->maxhealth * TOWNRUN_DAMAGE_LEFT_PERCENT / 100;
      house->SpreadFireSmoke(blow);
      ASSERT_FALSE(house->GetFireSmokes().empty()) << "the blow found no fire points";
      (void)house->Damage(blow);
    }
    if (tick == TOWNRUN_CAPTOR_TICK) {
      const TPoint at = village->GetCenterPos();
      CVXScriptObj* captor = harness.Make("GaulAxeman", TOWNRUN_CAPTOR_PLAYER, {at.x + 260, at.y + 40});
      ASSERT_NE(captor, nullptr);
      captorHandle = captor->handle;
    }
    // The capture a unit beside a settlement makes: the settlement's own
    // test, then its change of owner.
    CVXScriptObj* captor = Captor();
    if (captor && village->GetPlayerIndex() != captor->GetPlayerIndex() && village->CanBeCaptured(captor)) {
      village->SetPlayer(captor->GetPlayerIndex());
    }
    CVXWarehouse* store = gaul->GetWarehouse();
    if (village->GetPlayerIndex() == gaul->GetPlayerIndex() && store->supplyTarget.warehouse == HANDLE_NONE) {
      store->StartSupplyFood(*village);
    }
    if (tick % TOWNRUN_MULE_EVERY == 0) store->SendAlongTarget(false);
  }

  // Every settlement's state folded: owner, population, gold, food, loan,
  // loyalty and its pending change, supply target, the garrison's units
  // and every member building's health.
  u64 FoldSettlements() {
    u64 word = HARNESS_FOLD_START;
    for (const auto& slot : harness.Map()->GetSettlements()) {
      const auto* town = ObjectCast<CVXSettlement>(slot.get());
      if (!town) continue;
      const CVXWarehouse* store = town->GetWarehouse();
      const CVXHolder* garrison = town->GetHolder();
      for (i64 value : {i64{town->id}, i64{town->GetPlayerIndex()}, i64{town->population}, i64{town->maxPopulation},
                        i64{store ? store->GetStock(RESOURCE_GOLD) : -1},
                        i64{store ? store->GetStock(RESOURCE_FOOD) : -1}, i64{town->loan}, i64{town->loyalty},
                        i64{town->loyaltyCap}, i64{store ? i64{store->supplyTarget.warehouse} : -1},
                        i64{garrison ? static_cast<i64>(garrison->unitList.handles.size()) : -1}}) {
        word = HarnessFold(word, value);
      }
      if (garrison) {
        for (THandle unit : garrison->unitList.handles) word = HarnessFold(word, unit);
      }
      for (const CVXBuilding* building : town->GetBuildingObjects()) {
        word = HarnessFold(HarnessFold(word, building->handle), building->health);
      }
    }
    return word;
  }

  TTownRunTick Observe() { return {harness.Hashes(), FoldSettlements()}; }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  CGameHarness harness;
  THandle captorHandle = HANDLE_NONE;
};

// What the uninterrupted run saw happen.
struct TTownRunSeen {
  i32 startGold[3] = {};
  i32 mostGold[3] = {};
  i32 startPopulation[3] = {};
  bool populationChanged = false;
  i32 lowestLoyalty = SETTLEMENT_LOYALTY_MAX + 1;
  i32 highestLoyalty = -1;
  bool loanTaken = false;
  bool loanRepaid = false;
  i32 damagedHealth = -1;
  i32 repairedHealth = -1;
  u32 capturedAt = 0;
  u32 mules = 0;
  bool fireMoved = false;
};

TEST_F(TownHarnessTest, TownsRunTheirEconomyAreCapturedAndReloadsRunOnToTheSameTicks) {
  const std::vector<u32> saveTicks = harness_run::SaveTicks(TOWNRUN_SAVE_SEED, TOWNRUN_TICKS, TOWNRUN_SAVES);

  TTownRunSeen seen;
  for (i32 id = 0; id < 3; ++id) {
    seen.startGold[id] = seen.mostGold[id] = Town(id)->GetWarehouse()->GetStock(RESOURCE_GOLD);
    seen.startPopulation[id] = Town(id)->population;
  }
  const THandle victim = Victim()->handle;
  std::vector<THandle> mulesSeen;
  std::vector<TTownRunTick> straight(TOWNRUN_TICKS + 1);
  std::vector<std::pair<u32, THarnessSave>> saves;
  for (u32 tick = 1; tick <= TOWNRUN_TICKS; ++tick) {
    RunTick(tick);
    ASSERT_FALSE(HasFatalFailure());
    straight[tick] = Observe();
    for (i32 id = 0; id < 3; ++id) {
      const CVXSettlement* town = Town(id);
      seen.mostGold[id] = std::max(seen.mostGold[id], town->GetWarehouse()->GetStock(RESOURCE_GOLD));
      seen.populationChanged |= town->population != seen.startPopulation[id];
      seen.lowestLoyalty = std::min(seen.lowestLoyalty, town->loyalty);
      seen.highestLoyalty = std::max(seen.highestLoyalty, town->loyalty);
    }
    const i32 loan = Town(TOWNRUN_ROMAN)->loan;
    seen.loanTaken |= loan > 0;
    seen.loanRepaid |= seen.loanTaken && loan == 0;
    const auto* house = ObjectCast<CVXBuilding>(HandleGet(victim));
    ASSERT_NE(house, nullptr) << "tick " << tick;
    if (tick == TOWNRUN_DAMAGE_TICK) seen.damagedHealth = house->health;
    if (tick > TOWNRUN_DAMAGE_TICK) seen.repairedHealth = std::max(seen.repairedHealth, house->health);
    if (!seen.capturedAt && Town(TOWNRUN_VILLAGE)->GetPlayerIndex() != TOWNRUN_NEUTRAL) seen.capturedAt = tick;
    // A mule waits in the holder until its order starts, then walks out
    // towards the settlement it supplies.
    std::vector<THandle> carriers;
    for (THandle unit : Town(TOWNRUN_GAUL)->GetHolder()->unitList.handles) carriers.push_back(unit);
    TMapObjList walking;
    harness.Map()->FindObjectsInRect(walking, harness.Map()->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
    for (const CVXMapObj* object : walking) carriers.push_back(object->handle);
    for (THandle unit : carriers) {
      if (TownRunIsMule(unit) && std::find(mulesSeen.begin(), mulesSeen.end(), unit) == mulesSeen.end()) {
        mulesSeen.push_back(unit);
      }
    }
    seen.fireMoved |= straight[tick].hashes.extra != straight[tick - 1].hashes.extra;
    if (std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
      saves.push_back({tick, harness.SaveSettled()});
    }
  }

  // The run did what it claims.
  for (i32 id : {TOWNRUN_GAUL, TOWNRUN_ROMAN}) {
    EXPECT_GT(seen.mostGold[id], seen.startGold[id]) << "no gold produced in settlement " << id;
  }
  EXPECT_TRUE(seen.populationChanged);
  EXPECT_LT(seen.lowestLoyalty, seen.highestLoyalty) << "loyalty never moved";
  EXPECT_TRUE(seen.loanTaken && seen.loanRepaid) << seen.loanTaken;
  EXPECT_GT(seen.damagedHealth, 0);
  EXPECT_GT(seen.repairedHealth, seen.damagedHealth) << "the damaged house was never repaired";
  EXPECT_TRUE(seen.fireMoved) << "no flame or smoke was ever made";
  ASSERT_NE(seen.capturedAt, 0u) << "the village was never captured";
  EXPECT_EQ(Town(TOWNRUN_VILLAGE)->GetPlayerIndex(), TOWNRUN_CAPTOR_PLAYER);
  for (const CVXBuilding* building : Town(TOWNRUN_VILLAGE)->GetBuildingObjects()) {
    EXPECT_EQ(building->GetPlayerIndex(), TOWNRUN_CAPTOR_PLAYER);
  }
  EXPECT_FALSE(mulesSeen.empty()) << "no mule was made";
  // The capture lies between the first and the last save, so reloads cross
  // it both ways.
  EXPECT_GT(seen.capturedAt, saveTicks.front());
  EXPECT_LT(seen.capturedAt, saveTicks.back());
  const u64 endWord = straight[TOWNRUN_TICKS].settlements;
  ASSERT_EQ(saves.size(), TOWNRUN_SAVES);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    ASSERT_EQ(Observe(), straight[saveTick]) << "the load did not restore the saved tick";
    harness_run::RunOnAndCompare(
        saveTick + 1, TOWNRUN_TICKS, straight, [this](u32 tick) { RunTick(tick); }, [this] { return Observe(); },
        [](const TTownRunTick& now, const TTownRunTick& want) {
          return ::testing::Message() << "settlements " << (now.settlements == want.settlements) << ", slots "
                                      << now.hashes.slots << " vs " << want.hashes.slots << ", threads "
                                      << now.hashes.threads << " vs " << want.hashes.threads << ", exploration "
                                      << now.hashes.exploration << " vs " << want.hashes.exploration << ", fire "
                                      << now.hashes.extra << " vs " << want.hashes.extra;
        });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FoldSettlements(), endWord);
  }
}

// The order a map's start scripts give a town's garrison ("ObjList::AddToHolder"
// asks the objects' services): the first people's units before their hall go
// into the settlement's holder, leave the map and stand at the hall; a save
// and load keeps them inside.
TEST_F(TownHarnessTest, AGarrisonOrderedIntoItsTownLeavesTheMapAndStaysInsideThroughASave) {
  constexpr i32 TOWNRUN_GARRISON_REACH = 700;
  CVXSettlement* gaul = Town(TOWNRUN_GAUL);
  const CVXBuilding* hall = gaul->GetCentralBuilding();
  std::vector<THandle> garrison;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->GetPlayerIndex() == gaul->GetPlayerIndex() &&
        hall->GetDistanceTo(*unit) <= TOWNRUN_GARRISON_REACH) {
      garrison.push_back(unit->handle);
    }
  }
  ASSERT_FALSE(garrison.empty()) << "the sample town has no garrison before its hall";
  const THandle holder = gaul->GetHolder()->handle;
  for (THandle unit : garrison) g_QueryObjects->EnterHolder(HandleGet(unit), holder);
  const auto inside = [&] {
    const CVXSettlement* town = Town(TOWNRUN_GAUL);
    const auto& held = town->GetHolder()->unitList.handles;
    EXPECT_EQ(std::vector<THandle>(held.begin(), held.end()), garrison);
    for (THandle handle : garrison) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->holder, town->GetHolder()->handle);
      TPoint at;
      unit->GetMapPos(at);
      EXPECT_EQ(at, town->GetCenterPos());
    }
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      EXPECT_EQ(std::find(garrison.begin(), garrison.end(), object->handle), garrison.end()) << "still on the map";
    }
  };
  inside();
  ASSERT_TRUE(harness.Tick());
  const Bytes saved = harness.Save();
  ASSERT_EQ(harness.Load(saved), nullptr);
  inside();
}

}  // namespace
