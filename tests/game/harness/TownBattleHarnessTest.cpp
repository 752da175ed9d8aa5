// The two peoples' towns of the sample map at war, played by the sample
// scripts alone: each town's camp and hall train fighters of their people
// (the settlement pays gold, food and people when the order is given), the
// halls shoot arrows at the enemies within reach, a Gaulish raiding party
// ordered to attack a Roman house walks there and breaks it down while the
// town's trained fighters come out against it, a Roman column ordered to
// move and then to attack marches on the Gaulish town, and a legionary
// ordered to repair mends the broken house. A second run agrees with the
// first hash by hash; saves at ticks drawn from a fixed seed, each loaded
// into a fresh game, run on to the first run's words at every later tick.
//
// A summon travels as a command: a script's "_Summon" and a command from
// another machine make their objects at the next tick, and two games fed
// the same commands agree at every tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 WAR_TICKS = 3000;
// The sample map's towns by settlement id, and their owners.
constexpr i32 WAR_GAUL_TOWN = 0;
constexpr i32 WAR_ROMAN_TOWN = 1;
constexpr i32 WAR_GAUL = 0;
constexpr i32 WAR_ROMAN = 1;
// Each town's own units within this reach of its hall man the hall.
constexpr i32 WAR_GARRISON_REACH = 800;
// The raiders: axemen made this far west of the Roman hall, ordered to
// attack at the house.
constexpr i32 WAR_RAIDERS = 8;
constexpr i32 WAR_RAIDERS_WEST = 1300;
// The column: legionaries and javelineers made this far east of the Gaulish
// hall, ordered to move to WAR_COLUMN_HALT east of it and then to attack it.
constexpr i32 WAR_COLUMN = 8;
constexpr i32 WAR_COLUMN_EAST = 1800;
constexpr i32 WAR_COLUMN_HALT = 900;
constexpr u32 WAR_COLUMN_ATTACK_TICK = 200;
// At WAR_STRIKE_TICK a script strikes down the raiders still standing (the
// last of them hugs the forum, inside its shortest shot); at WAR_BLOW_TICK a
// script's blow breaks the house down to WAR_BLOW_LEFT_PERCENT.
constexpr u32 WAR_STRIKE_TICK = 1400;
constexpr u32 WAR_BLOW_TICK = 1500;
constexpr i32 WAR_BLOW_LEFT_PERCENT = 20;
// A house is repaired once its health falls to this percent.
constexpr i32 WAR_REPAIR_BELOW_PERCENT = 40;
// The repairer's work over this many ticks (15 seconds) gives the house
// more than WAR_REPAIR_GAIN health; the town's own repair gives far less.
constexpr u32 WAR_REPAIR_WATCH = 100;
constexpr i32 WAR_REPAIR_GAIN = 200;
// The seed of the save ticks and how many saves are reloaded.
constexpr u32 WAR_SAVE_SEED = 44;
constexpr u32 WAR_SAVES = 4;

struct TWarTick {
  TVXGameHashes hashes;
  u64 world = 0;
  bool operator==(const TWarTick&) const = default;
};

// An order of the script: at its tick, the player orders the object (by
// handle) to carry out the command at a point or on a target.
struct TWarOrder {
  u32 tick;
  i32 player;
  THandle object;
  const char* command;
  TPoint point;
  bool replace;
  THandle target;
};

const CVXScriptClass* WarClassOf(CHandleObject* object) {
  const auto* scripted = ObjectCast<CVXScriptObj>(object);
  return scripted ? scripted->GetScriptClass() : nullptr;
}

// Runs a script in the game's machine to its end; the object, when given,
// is its argument o.
void WarRunScript(const std::string& text, THandle object = HANDLE_NONE) {
  const bool withObject = object != HANDLE_NONE;
  TScriptBlock* block = ScriptCompile(text.c_str(), withObject ? "void, Obj o" : "void", nullptr);
  ASSERT_NE(block, nullptr) << text;
  u8 ref[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(ref, {object, 0});
  const TScriptArg args[] = {TScriptArg::Bytes(ref, sizeof ref)};
  {
    CInterpreter interpreter(g_ScriptVM, block, std::span<const TScriptArg>(args, withObject ? 1 : 0));
    EXPECT_EQ(interpreter.GetError(), nullptr);
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
  }
  ScriptBlockFree(block);
}

// The tick of the next order, two ticks after the last.
u32 NextOrderTick(u32& tick) {
  const u32 now = tick;
  tick += 2;
  return now;
}

class TownBattleHarnessTest : public ::testing::Test {
 public:
  static CVXSettlement* Town(i32 id) { return CVXSettlement::FromId(id); }
  static CVXBuilding* BuildingOf(i32 town, const char* className) {
    for (CVXBuilding* building : Town(town)->GetBuildingObjects()) {
      const CVXScriptClass* cls = WarClassOf(building);
      if (cls && cls->name == className) return building;
    }
    return nullptr;
  }
  static i32 Gold(i32 town) { return Town(town)->GetWarehouse()->GetStock(RESOURCE_GOLD); }
  static i32 Food(i32 town) { return Town(town)->GetWarehouse()->GetStock(RESOURCE_FOOD); }

  TPoint FreePlace(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 8); }

  // A new game: the garrisons in their halls, the raiders and the column
  // made, the repairer beside the Roman hall, and the orders of the run.
  void StartWar() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    orders.clear();
    repairOrdered = false;
    for (i32 town : {WAR_GAUL_TOWN, WAR_ROMAN_TOWN}) {
      ASSERT_NE(Town(town), nullptr) << town;
      ASSERT_NE(Town(town)->GetWarehouse(), nullptr) << town;
      ASSERT_NE(Town(town)->GetHolder(), nullptr) << town;
    }
    CVXBuilding* gaulHall = Town(WAR_GAUL_TOWN)->GetCentralBuilding();
    CVXBuilding* romanHall = Town(WAR_ROMAN_TOWN)->GetCentralBuilding();
    CVXBuilding* gaulCamp = BuildingOf(WAR_GAUL_TOWN, "GaulBarracks");
    CVXBuilding* romanCamp = BuildingOf(WAR_ROMAN_TOWN, "RomanBarracks");
    ASSERT_TRUE(gaulHall && romanHall && gaulCamp && romanCamp);
    halls[WAR_GAUL] = gaulHall->handle;
    halls[WAR_ROMAN] = romanHall->handle;
    // The garrisons man their halls: a hall without people inside does not
    // shoot.
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* soldier = ObjectCast<CVXUnit>(object);
      if (!soldier) continue;
      const i32 town = soldier->GetPlayerIndex() == WAR_GAUL ? WAR_GAUL_TOWN : WAR_ROMAN_TOWN;
      const CVXBuilding* hall = Town(town)->GetCentralBuilding();
      if (hall->GetDistanceTo(*soldier) > WAR_GARRISON_REACH) continue;
      ASSERT_NE(soldier->EnterHolder(Town(town)->GetHolder()->handle, true), 0);
    }
    for (i32 town : {WAR_GAUL_TOWN, WAR_ROMAN_TOWN}) ASSERT_FALSE(Town(town)->GetHolder()->unitList.handles.empty());
    startHandles.clear();
    for (CVXScriptObj* object : harness.ScriptObjects()) startHandles.insert(object->handle);

    // The house the raiders go for: the Roman town's westmost house.
    CVXBuilding* westHouse = nullptr;
    for (CVXBuilding* building : Town(WAR_ROMAN_TOWN)->GetBuildingObjects()) {
      const CVXScriptClass* cls = WarClassOf(building);
      if (cls && cls->name == "RomanHouse" && (!westHouse || building->GetPos().x < westHouse->GetPos().x)) {
        westHouse = building;
      }
    }
    ASSERT_NE(westHouse, nullptr);
    house = westHouse->handle;

    // Training: each camp a fighter of each kind, each hall one of close
    // quarters. An order runs at the tick after its post, on the player's
    // selection of that tick: a player is given one order every other tick.
    u32 tick = 1;
    for (const char* command : {"train", "train_ranged"}) {
      AddOrder(tick, {0, WAR_GAUL, gaulCamp->handle, command, gaulCamp->GetPos(), false, HANDLE_NONE});
      AddOrder(tick, {0, WAR_ROMAN, romanCamp->handle, command, romanCamp->GetPos(), false, HANDLE_NONE});
    }
    AddOrder(tick, {0, WAR_GAUL, gaulHall->handle, "train", gaulHall->GetPos(), false, HANDLE_NONE});
    AddOrder(tick, {0, WAR_ROMAN, romanHall->handle, "train", romanHall->GetPos(), false, HANDLE_NONE});

    // The raiders attack the house.
    raiders.clear();
    for (i32 i = 0; i < WAR_RAIDERS; ++i) {
      const TPoint at = FreePlace(
          {romanHall->GetPos().x - WAR_RAIDERS_WEST - (i / 4) * 80, westHouse->GetPos().y + (i % 4 - 2) * 80});
      CVXScriptObj* raider = harness.Make("GaulAxeman", WAR_GAUL, at);
      ASSERT_NE(raider, nullptr);
      raiders.push_back(raider->handle);
      AddOrder(tick, {0, WAR_GAUL, raider->handle, "attack", westHouse->GetPos(), true, HANDLE_NONE});
    }
    // The column moves up, then attacks the Gaulish hall.
    column.clear();
    const TPoint halt{gaulHall->GetPos().x + WAR_COLUMN_HALT, gaulHall->GetPos().y};
    for (i32 i = 0; i < WAR_COLUMN; ++i) {
      const char* cls = i < WAR_COLUMN / 2 ? "RomanLegionary" : "RomanJavelineer";
      const TPoint at =
          FreePlace({gaulHall->GetPos().x + WAR_COLUMN_EAST + (i / 4) * 90, gaulHall->GetPos().y + (i % 4 - 2) * 90});
      CVXScriptObj* soldier = harness.Make(cls, WAR_ROMAN, at);
      ASSERT_NE(soldier, nullptr);
      column.push_back(soldier->handle);
      AddOrder(tick, {0, WAR_ROMAN, soldier->handle, "move", {halt.x, halt.y + (i % 4 - 2) * 90}, true, HANDLE_NONE});
    }
    tick = WAR_COLUMN_ATTACK_TICK;
    for (i32 i = 0; i < WAR_COLUMN; ++i) {
      AddOrder(tick, {0, WAR_ROMAN, column[i], "attack", gaulHall->GetPos(), true, HANDLE_NONE});
    }
    // The repairer stands well east of the Roman hall, out of the raid.
    CVXScriptObj* mender =
        harness.Make("RomanLegionary", WAR_ROMAN, FreePlace({romanHall->GetPos().x + 1500, romanHall->GetPos().y}));
    ASSERT_NE(mender, nullptr);
    repairer = mender->handle;
  }

  // Queues an order two ticks after the last one (its tick is filled in).
  void AddOrder(u32& tick, TWarOrder order) {
    order.tick = NextOrderTick(tick);
    orders.push_back(order);
  }

  CVXBuilding* House() { return ObjectCast<CVXBuilding>(HandleGet(house)); }
  CVXScriptObj* Obj(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }

  void Post(const TWarOrder& order) {
    CVXScriptObj* object = Obj(order.object);
    if (!object || object->IsDead()) return;
    ASSERT_EQ(harness.Order(order.player, object, order.command, order.point, order.replace, order.target), nullptr)
        << order.command;
  }

  // The orders of the tick and the scripts' blows; once the house has
  // fallen low, the repairer is ordered to mend it (decided from the state,
  // so a reloaded game gives the same order at the same tick).
  void Drive(u32 tick) {
    for (const TWarOrder& order : orders) {
      if (order.tick == tick) Post(order);
    }
    if (tick == WAR_STRIKE_TICK) {
      for (THandle raider : raiders) {
        if (Obj(raider)) WarRunScript("if (o.IsAlive()) o.Damage(10000);", raider);
      }
    }
    if (tick == WAR_BLOW_TICK && House()) {
      // As a catapult's stone or a scenario script hits the house.
      const i32 blow = House()->health - House()->maxhealth * WAR_BLOW_LEFT_PERCENT / 100;
      WarRunScript("o.Damage(" + std::to_string(blow) + ");", house);
      ASSERT_FALSE(HasFatalFailure());
    }
    const CVXBuilding* target = House();
    if (!repairOrdered && target && target->health * 100 <= target->maxhealth * WAR_REPAIR_BELOW_PERCENT) {
      repairOrdered = true;
      repairTick = tick;
      Post({tick, WAR_ROMAN, repairer, "repair", target->GetPos(), true, house});
    }
  }

  // Every town's stock and people, every building's health, every script
  // object on the map (handle, owner, position, health, death).
  u64 FoldWorld() {
    u64 word = HARNESS_FOLD_START;
    for (i32 town : {WAR_GAUL_TOWN, WAR_ROMAN_TOWN}) {
      for (i64 value : {i64{Gold(town)}, i64{Food(town)}, i64{Town(town)->population}}) word = HarnessFold(word, value);
      for (const CVXBuilding* building : Town(town)->GetBuildingObjects()) {
        word = HarnessFold(HarnessFold(word, building->handle), building->health);
      }
    }
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      for (i64 value : {i64{object->handle}, i64{object->GetPlayerIndex()}, i64{object->GetPos().x},
                        i64{object->GetPos().y}, i64{object->health}, i64{object->IsDead()}}) {
        word = HarnessFold(word, value);
      }
    }
    return word;
  }

  TWarTick Observe() { return {harness.Hashes(), FoldWorld()}; }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // The units on the map made neither by the map nor by the test: the
  // trained ones, with their classes.
  std::vector<std::pair<THandle, std::string>> Trained(i32 player) {
    std::vector<std::pair<THandle, std::string>> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (!ObjectCast<CVXUnit>(object) || object->GetPlayerIndex() != player) continue;
      // Fighters only: the trade road's carts come and go, and the people
      // the halls took in (a druid, a cart) come out again.
      if (!WarClassOf(object)->IsKindOfName("Military")) continue;
      if (startHandles.count(object->handle) || object->handle == repairer) continue;
      if (std::find(raiders.begin(), raiders.end(), object->handle) != raiders.end()) continue;
      if (std::find(column.begin(), column.end(), object->handle) != column.end()) continue;
      out.push_back({object->handle, WarClassOf(object)->name});
    }
    return out;
  }

  u32 Standing(const std::vector<THandle>& handles) {
    return static_cast<u32>(std::count_if(handles.begin(), handles.end(), [&](THandle handle) {
      const CVXScriptObj* object = Obj(handle);
      return object && !object->IsDead();
    }));
  }

  CGameHarness harness;
  std::vector<TWarOrder> orders;
  std::set<THandle> startHandles;
  std::vector<THandle> raiders;
  std::vector<THandle> column;
  THandle halls[2] = {HANDLE_NONE, HANDLE_NONE};
  THandle house = HANDLE_NONE;
  THandle repairer = HANDLE_NONE;
  bool repairOrdered = false;
  u32 repairTick = 0;
};

// What the uninterrupted run saw happen.
struct TWarSeen {
  i32 startGold[2] = {};
  i32 lowestGold[2] = {1 << 30, 1 << 30};
  std::map<THandle, std::string> trained[2];  // every unit trained, by handle
  bool hallShot[2] = {};
  i32 lowestHouse = 1 << 30;
  i32 houseAfterRepair = 0;
  u32 raidersStanding = 0;
  u32 columnStanding = 0;
  bool columnWalked = false;
  bool repairerReached = false;
  u32 reachedTick = 0;
  i32 healthAtReach = 0;
  i32 healthSoonAfter = 0;
};

TEST_F(TownBattleHarnessTest, TownsTrainShootFightAndRepairAndReloadsRunOnToTheSameTicks) {
  StartWar();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<u32> saveTicks = harness_run::SaveTicks(WAR_SAVE_SEED, WAR_TICKS, WAR_SAVES);
  TWarSeen seen;
  for (i32 side : {WAR_GAUL, WAR_ROMAN}) seen.startGold[side] = Gold(side == WAR_GAUL ? WAR_GAUL_TOWN : WAR_ROMAN_TOWN);
  const TPoint columnStart = Obj(column.front())->GetPos();
  std::vector<TWarTick> straight(WAR_TICKS + 1);
  std::vector<std::pair<u32, THarnessSave>> saves;
  for (u32 tick = 1; tick <= WAR_TICKS; ++tick) {
    RunTick(tick);
    ASSERT_FALSE(HasFatalFailure());
    straight[tick] = Observe();
    for (i32 side : {WAR_GAUL, WAR_ROMAN}) {
      const i32 town = side == WAR_GAUL ? WAR_GAUL_TOWN : WAR_ROMAN_TOWN;
      seen.lowestGold[side] = std::min(seen.lowestGold[side], Gold(town));
      const auto* hall = ObjectCast<CVXBuilding>(HandleGet(halls[side]));
      seen.hallShot[side] |= hall && hall->gt_lastfired > 0;
      for (const auto& [handle, name] : Trained(side)) seen.trained[side][handle] = name;
    }
    if (const CVXBuilding* target = House()) {
      seen.lowestHouse = std::min(seen.lowestHouse, target->health);
      if (repairOrdered) seen.houseAfterRepair = std::max(seen.houseAfterRepair, target->health);
      const CVXScriptObj* mender = Obj(repairer);
      if (repairOrdered && mender && !mender->IsDead() && target->GetDistanceTo(*mender) <= 100 &&
          !seen.repairerReached) {
        seen.repairerReached = true;
        seen.reachedTick = tick;
        seen.healthAtReach = target->health;
      }
      if (seen.repairerReached && tick == seen.reachedTick + WAR_REPAIR_WATCH) seen.healthSoonAfter = target->health;
    }
    if (const CVXScriptObj* first = Obj(column.front())) {
      seen.columnWalked |= std::abs(first->GetPos().x - columnStart.x) > WAR_COLUMN_HALT / 2;
    }
    if (std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
      saves.push_back({tick, harness.SaveSettled()});
    }
  }
  seen.raidersStanding = Standing(raiders);
  seen.columnStanding = Standing(column);

  // The camps and halls trained their people's fighters, paid for by their
  // settlements.
  using Names = std::vector<std::string>;
  const auto names = [](const std::map<THandle, std::string>& trained) {
    Names out;
    for (const auto& [handle, name] : trained) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(seen.trained[WAR_GAUL]), (Names{"GaulAxeman", "GaulAxeman", "GaulSlinger"}));
  EXPECT_EQ(names(seen.trained[WAR_ROMAN]), (Names{"RomanJavelineer", "RomanLegionary", "RomanLegionary"}));
  for (i32 side : {WAR_GAUL, WAR_ROMAN}) {
    EXPECT_LE(seen.lowestGold[side], seen.startGold[side] - 20) << "side " << side << " paid nothing";
  }
  // Both halls shot; the column walked; fighting thinned both forces.
  EXPECT_TRUE(seen.hallShot[WAR_GAUL]);
  EXPECT_TRUE(seen.hallShot[WAR_ROMAN]);
  EXPECT_TRUE(seen.columnWalked);
  EXPECT_LT(seen.raidersStanding, static_cast<u32>(WAR_RAIDERS));
  EXPECT_LT(seen.columnStanding, static_cast<u32>(WAR_COLUMN));
  // The house fell low, was ordered repaired, and the legionary mended it.
  ASSERT_TRUE(repairOrdered) << "the house came down only to " << seen.lowestHouse;
  ASSERT_TRUE(seen.repairerReached);
  EXPECT_GT(seen.healthSoonAfter - seen.healthAtReach, WAR_REPAIR_GAIN)
      << "from " << seen.healthAtReach << " at tick " << seen.reachedTick;
  EXPECT_GT(seen.houseAfterRepair, seen.lowestHouse);
  EXPECT_EQ(House()->health, House()->maxhealth);
  EXPECT_EQ(House()->GetDamageState(), 0) << "whole again, the house still stands as damaged";

  // A second run agrees at every tick.
  StartWar();
  ASSERT_FALSE(HasFatalFailure());
  harness_run::RunOnAndCompare(
      1, WAR_TICKS, straight, [this](u32 tick) { RunTick(tick); }, [this] { return Observe(); },
      [](const TWarTick& now, const TWarTick& want) {
        return ::testing::Message() << "world " << (now.world == want.world) << ", slots " << now.hashes.slots << " vs "
                                    << want.hashes.slots;
      });
  ASSERT_FALSE(HasFatalFailure());

  // Each save, loaded into a fresh game, runs on to the same words.
  ASSERT_EQ(saves.size(), WAR_SAVES);
  const u32 firstRepairTick = repairTick;
  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    repairOrdered = saveTick >= firstRepairTick;
    harness_run::RunOnAndCompare(
        saveTick + 1, WAR_TICKS, straight, [this](u32 tick) { RunTick(tick); }, [this] { return Observe(); },
        [](const TWarTick& now, const TWarTick& want) {
          return ::testing::Message() << "world " << (now.world == want.world) << ", slots " << now.hashes.slots
                                      << " vs " << want.hashes.slots << ", threads " << now.hashes.threads << " vs "
                                      << want.hashes.threads;
        });
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The script objects of a class on the map that are not in `known`, as
// (owner, x, y).
std::vector<std::vector<i32>> WarNewObjectsOf(CGameHarness& harness, const char* className,
                                              const std::set<THandle>& known) {
  std::vector<std::vector<i32>> out;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const CVXScriptClass* cls = object->GetScriptClass();
    if (cls && cls->name == className && !known.count(object->handle)) {
      out.push_back({object->GetPlayerIndex(), object->GetPos().x, object->GetPos().y});
    }
  }
  return out;
}

TEST_F(TownBattleHarnessTest, SummonsTravelAsCommandsAndTwoGamesFedTheSameAgreeAtEveryTick) {
  constexpr u32 SUMMON_TICKS = 120;
  constexpr u32 SUMMON_SCRIPT_TICK = 10;
  constexpr u32 SUMMON_REMOTE_TICK = 30;
  using Places = std::vector<std::vector<i32>>;
  std::vector<TWarTick> first;
  for (int game = 0; game < 2; ++game) {
    SCOPED_TRACE(game);
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    const TPoint hall = Town(WAR_GAUL_TOWN)->GetCentralBuilding()->GetPos();
    const TPoint scriptAt = FreePlace({hall.x + 600, hall.y + 600});
    const TPoint remoteAt = FreePlace({hall.x + 700, hall.y + 600});
    std::set<THandle> known;
    for (CVXScriptObj* object : harness.ScriptObjects()) known.insert(object->handle);
    std::vector<TWarTick> ticks(1);
    for (u32 tick = 1; tick <= SUMMON_TICKS; ++tick) {
      if (tick == SUMMON_SCRIPT_TICK) {
        // Players count from 1 in scripts; 0 and 17 make nothing.
        WarRunScript("_Summon(\"GaulSlinger\", " + std::to_string(scriptAt.x) + ", " + std::to_string(scriptAt.y) +
                     ", 1);\n_Summon(\"GaulSlinger\", 100, 100, 0);\n_Summon(\"GaulSlinger\", 100, 100, 17);\n");
        ASSERT_FALSE(HasFatalFailure());
      }
      if (tick == SUMMON_REMOTE_TICK) {
        // As another machine's command arrives: the owner is a player index;
        // indexes outside 0-15 make nothing when the command runs.
        for (i32 owner : {WAR_ROMAN, 16, -1}) {
          auto summon = std::make_unique<CVXCmdSummonObject>();
          summon->Init(WAR_ROMAN);
          summon->owner = owner;
          summon->x = remoteAt.x;
          summon->y = remoteAt.y;
          summon->className = "RomanLegionary";
          ASSERT_EQ(harness.Game().PostCommand(std::move(summon)), nullptr);
        }
      }
      ASSERT_TRUE(harness.Tick());
      ticks.push_back(Observe());
      // A command posted before a tick runs at the tick after it.
      if (tick == SUMMON_SCRIPT_TICK) {
        EXPECT_EQ(WarNewObjectsOf(harness, "GaulSlinger", known), Places{}) << "made before its tick";
      }
      if (tick == SUMMON_SCRIPT_TICK + 1) {
        EXPECT_EQ(WarNewObjectsOf(harness, "GaulSlinger", known), (Places{{WAR_GAUL, scriptAt.x, scriptAt.y}}));
      }
      if (tick == SUMMON_REMOTE_TICK) {
        EXPECT_EQ(WarNewObjectsOf(harness, "RomanLegionary", known), Places{}) << "made before its tick";
      }
      if (tick == SUMMON_REMOTE_TICK + 1) {
        EXPECT_EQ(WarNewObjectsOf(harness, "RomanLegionary", known), (Places{{WAR_ROMAN, remoteAt.x, remoteAt.y}}));
      }
    }
    if (game == 0) {
      first = ticks;
    } else {
      for (u32 tick = 1; tick <= SUMMON_TICKS; ++tick) {
        ASSERT_EQ(ticks[tick], first[tick]) << "the games part at tick " << tick;
      }
    }
    harness.End();
  }
}

}  // namespace
