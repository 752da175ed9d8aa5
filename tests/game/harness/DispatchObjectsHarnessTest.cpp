// What the game objects do with a dispatched order in the real game: units
// aboard a boat going ashore, research put in front of a running command,
// immediate commands, training that never replaces a queue, a group
// dispatch script given the whole selection, and the list functions'
// changes to the objects themselves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXHolder.h"
#include "game/commands/CmdDispatch.h"
#include "game/queries/ObjList.h"
#include "tests/game/harness/DispatchObjectsHarness.h"

namespace {

using dispatch_harness::AddOrder;
using dispatch_harness::CDispatchHarness;
using dispatch_harness::PosOf;
using dispatch_harness::QueuedCommand;
using dispatch_harness::QueueMethods;
using Methods = std::vector<std::string>;

// The terrain type that nobody may go ashore onto.
constexpr u32 DISPATCH_DEEP_WATER = 13;
// Map flags of script objects: hidden, and carrying food.
constexpr u32 DISPATCH_HIDDEN = 0x200000;
constexpr u32 DISPATCH_CARRIES_FOOD = 0x20000000;

// ---- units aboard a boat

struct TAboardCase {
  const char* name;
  u32 groundType;   // the terrain type under the ordered point
  bool goesAshore;  // the boat gets "unboard" and each unit its hold
};

const TAboardCase ABOARD_CASES[] = {
    {"a point on deep water", DISPATCH_DEEP_WATER, false},
    {"a point on open ground", 0, true},
};

TEST(DispatchObjectsHarnessTest, UnitsAboardABoatGoAshoreOnlyOntoGround) {
  for (const TAboardCase& row : ABOARD_CASES) {
    SCOPED_TRACE(row.name);
    CDispatchHarness game;
    ASSERT_TRUE(game.started);
    TVXCmdInfo& hold = AddOrder({"dispatch_hold", "hold", 1});
    CVXUnit* boat = game.MakeUnit("DispatchBoat", 0, {game.middle.x - 200, game.middle.y});
    ASSERT_NE(boat, nullptr);
    // Aboard: three soldiers and a chieftain, selected, and a soldier of the
    // chieftain's army, not selected.
    auto* aboard = new CVXHolder(HANDLE_NONE, 6);
    aboard->SetOwnerObj(boat->handle);
    std::vector<THandle> crew;
    for (i32 i = 0; i < 3; ++i) {
      CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, {game.middle.x - 200, game.middle.y + 100 + 60 * i});
      ASSERT_NE(unit, nullptr);
      crew.push_back(unit->handle);
    }
    CVXUnit* chieftain = game.MakeUnit("GaulHero", 0, {game.middle.x - 300, game.middle.y + 100});
    CVXUnit* follower = game.MakeUnit("DispatchSoldier", 0, {game.middle.x - 300, game.middle.y + 160});
    ASSERT_TRUE(chieftain && follower);
    ASSERT_TRUE(follower->AttachHero(chieftain));
    crew.push_back(chieftain->handle);
    for (THandle handle : crew) ASSERT_TRUE(aboard->TakeIn(*ObjectCast<CVXUnit>(HandleGet(handle)), true));
    ASSERT_TRUE(aboard->TakeIn(*follower, true));
    // A point in the right half of its 64-unit cell: the cell read is the
    // one whose centre is nearest, the next one on.
    TPoint target{game.middle.x + 600, game.middle.y + 300};
    target.x += 40 - target.x % 64;
    target.y += 40 - target.y % 64;
    game.harness.Map()->GetTerrain().SetType(static_cast<u32>(target.x + 32) / 64, static_cast<u32>(target.y + 32) / 64,
                                             row.groundType);
    game.Ticks(1);
    ASSERT_EQ(game.OrderSelection(0, crew, hold, target, true), nullptr);
    game.Ticks(3);

    const CVXCmd* unboard = QueuedCommand(*boat, "unboard");
    EXPECT_EQ(unboard != nullptr, row.goesAshore);
    if (const auto* toShore = dynamic_cast<const CVXCmdObjListPoint*>(unboard)) {
      EXPECT_EQ(toShore->point.x, target.x);
      EXPECT_EQ(toShore->point.y, target.y);
    }
    // Aboard, the soldiers' points scatter within the spread 45 * isqrt(4 - 1)
    // (the chieftain has no "hold").
    for (THandle handle : crew) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      ASSERT_NE(unit, nullptr);
      if (unit == chieftain) continue;
      const auto* command = dynamic_cast<const CVXCmdPoint*>(QueuedCommand(*unit, "hold"));
      EXPECT_EQ(command != nullptr, row.goesAshore) << "unit " << handle;
      if (command) {
        EXPECT_LE(std::abs(command->pt.x - target.x), 45);
        EXPECT_LE(std::abs(command->pt.y - target.y), 45);
      }
    }
    // The boat's "unboard" was handed the selection and the chieftain's army.
    for (THandle handle : {crew[0], crew[1], crew[2], chieftain->handle, follower->handle}) {
      EXPECT_EQ(ObjectCast<CVXUnit>(HandleGet(handle))->food == 5, row.goesAshore) << "unit " << handle;
    }
    EXPECT_EQ(QueuedCommand(*follower, "hold"), nullptr);
    delete aboard;
  }
}

// ---- research, immediate and training commands on a workshop

struct TQueueCase {
  const char* name;
  std::vector<const char*> before;  // orders given first, in turn
  const char* order;                // the order looked at
  bool replace;
  Methods queue;      // the workshop's queue afterwards
  const char* name2;  // the workshop's name afterwards ("" none)
};

const TQueueCase QUEUE_CASES[] = {
    {"research on an idle workshop is queued plainly", {}, "dispatch_study", false, {"study"}, ""},
    {"research while research runs is refused", {"dispatch_study"}, "dispatch_study2", false, {"study"}, ""},
    {"research goes in front of a work, which is called off and waits",
     {"dispatch_work"},
     "dispatch_study",
     false,
     {"study", "work"},
     "work_called_off"},
    {"an immediate command runs at once with its parameter and is never queued",
     {"dispatch_work"},
     "dispatch_tidy",
     true,
     {"work"},
     "tidied"},
    {"training joins the queue whatever the replace flag",
     {"dispatch_work"},
     "dispatch_train",
     true,
     {"work", "study"},
     ""},
    {"a plain command with replace drops the work",
     {"dispatch_work"},
     "dispatch_plain",
     true,
     {"study"},
     "work_called_off"},
};

TEST(DispatchObjectsHarnessTest, ResearchImmediateAndTrainingOrders) {
  for (const TQueueCase& row : QUEUE_CASES) {
    SCOPED_TRACE(row.name);
    CDispatchHarness game;
    ASSERT_TRUE(game.started);
    AddOrder({"dispatch_study", "study", 0, 1});
    AddOrder({"dispatch_study2", "study", 0, 1});
    AddOrder({"dispatch_work", "work"});
    AddOrder({"dispatch_tidy", "tidy", 0, 0, 0, 1, "tidied"});
    AddOrder({"dispatch_train", "study", 0, 0, 1});
    AddOrder({"dispatch_plain", "study"});
    CVXScriptObj* workshop = game.harness.Make("DispatchWorkshop", 0, {game.middle.x + 300, game.middle.y});
    ASSERT_NE(workshop, nullptr);
    game.Ticks(1);
    EXPECT_EQ(QueueMethods(*workshop), Methods{"idle"});
    for (const char* before : row.before) {
      ASSERT_EQ(game.OrderSelection(0, {workshop->handle}, *g_CmdRegistry->FindUICmd(before), {}, false), nullptr);
      game.TicksAfterOrder();
    }
    ASSERT_EQ(game.OrderSelection(0, {workshop->handle}, *g_CmdRegistry->FindUICmd(row.order), {}, row.replace),
              nullptr);
    game.TicksAfterOrder();
    EXPECT_EQ(QueueMethods(*workshop), row.queue);
    EXPECT_EQ(workshop->GetName(), row.name2);
  }
}

// ---- a group dispatch script

TEST(DispatchObjectsHarnessTest, AGroupScriptGetsTheWholeSelectionAndThePlayerCountedFromOne) {
  CDispatchHarness game;
  ASSERT_TRUE(game.started);
  TVXCmdInfo& rations = AddOrder({"dispatch_rations", "hold"});
  rations.compiledGroupDispatch.reset(
      ScriptCompile("objs.SetFood(player * 100 + objs.count());", CMD_GROUP_DISPATCH_SIGNATURE, nullptr));
  ASSERT_NE(rations.compiledGroupDispatch, nullptr);
  // Two pairs far apart: a split would make two groups of two.
  std::vector<THandle> selection;
  for (const TPoint at : {TPoint{-800, 0}, TPoint{800, 0}, TPoint{-760, 40}, TPoint{840, 0}}) {
    CVXUnit* unit = game.MakeUnit("DispatchSoldier", 1, {game.middle.x + at.x, game.middle.y + at.y});
    ASSERT_NE(unit, nullptr);
    selection.push_back(unit->handle);
  }
  game.Ticks(1);
  ASSERT_EQ(game.OrderSelection(1, selection, rations, game.middle, true), nullptr);
  game.TicksAfterOrder();
  for (THandle handle : selection) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->food, 2 * 100 + 4) << "unit " << handle;
    EXPECT_NE(unit->HasFlag(0x80000), 0u);
  }
}

// ---- the list functions' changes to the objects

struct TListChangeCase {
  const char* name;
  const char* script;  // run with objs (two soldiers, drilling) and pt
  std::function<void(CVXUnit& unit)> check;
};

const TListChangeCase LIST_CHANGE_CASES[] = {
    {"food with its flag", "objs.SetFood(2);",
     [](CVXUnit& unit) {
       EXPECT_EQ(unit.food, 2);
       EXPECT_NE(unit.dwFlags & DISPATCH_CARRIES_FOOD, 0u);
     }},
    {"no food, no flag", "objs.SetFood(2); objs.SetFood(0);",
     [](CVXUnit& unit) {
       EXPECT_EQ(unit.food, 0);
       EXPECT_EQ(unit.dwFlags & DISPATCH_CARRIES_FOOD, 0u);
     }},
    {"the owner, counted from one", "objs.SetPlayer(2);", [](CVXUnit& unit) { EXPECT_EQ(unit.GetPlayerIndex(), 1); }},
    {"an owner out of range changes nothing", "objs.SetPlayer(17);",
     [](CVXUnit& unit) { EXPECT_EQ(unit.GetPlayerIndex(), 0); }},
    {"hidden", "objs.SetVisible(false);", [](CVXUnit& unit) { EXPECT_NE(unit.dwFlags & DISPATCH_HIDDEN, 0u); }},
    {"facing a point drops every command, the running one too", "objs.Face(pt);",
     [](CVXUnit& unit) { EXPECT_EQ(QueuedCommand(unit, "drill"), nullptr); }},
};

TEST(DispatchObjectsHarnessTest, ListFunctionsChangeTheObjects) {
  for (const TListChangeCase& row : LIST_CHANGE_CASES) {
    SCOPED_TRACE(row.name);
    CDispatchHarness game;
    ASSERT_TRUE(game.started);
    TVXCmdInfo& drill = AddOrder({"dispatch_drill", "drill"});
    TVXCmdInfo& change = AddOrder({"dispatch_change", "drill"});
    change.compiledGroupDispatch.reset(ScriptCompile(row.script, CMD_GROUP_DISPATCH_SIGNATURE, nullptr));
    ASSERT_NE(change.compiledGroupDispatch, nullptr);
    std::vector<THandle> pair;
    for (i32 i = 0; i < 2; ++i) {
      CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, {game.middle.x + 80 * i, game.middle.y});
      ASSERT_NE(unit, nullptr);
      pair.push_back(unit->handle);
    }
    game.Ticks(1);
    ASSERT_EQ(game.OrderSelection(0, pair, drill, {}, true), nullptr);
    game.TicksAfterOrder();
    ASSERT_EQ(game.OrderSelection(0, pair, change, {game.middle.x, game.middle.y + 500}, true), nullptr);
    game.TicksAfterOrder();
    for (THandle handle : pair) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      ASSERT_NE(unit, nullptr);
      row.check(*unit);
    }
  }
}

}  // namespace
