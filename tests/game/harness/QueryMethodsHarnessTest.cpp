// The Query functions in the running game, called through the game's own
// script machine on soldiers of the sample map: the members' positions come
// from the game, the town and its garrison from the buildings.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/QueryScript.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

class QueryMethodsHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    town = CVXSettlement::FromId(0);
    ASSERT_NE(town, nullptr);
    home = town->GetCenterPos();
  }

  // Two Gaul soldiers 200 apart beside the town, the group "patrol".
  void MakePatrol() {
    CVXGroupQuery* group = GroupNamed("patrol", true);
    ASSERT_NE(group, nullptr);
    for (i32 n = 0; n < 2; ++n) {
      const TPoint wanted{home.x + 500 + 200 * n, home.y + 500};
      auto* unit = ObjectCast<CVXUnit>(
          harness.Make("GaulAxeman", town->GetPlayerIndex(), harness_run::FreePlace(harness.Map(), wanted, 12)));
      ASSERT_NE(unit, nullptr);
      group->Add(unit);
      patrol.push_back(unit);
    }
    ASSERT_TRUE(harness.Tick());
  }

  // Calls the function of that name whose arguments after the query have the
  // types given, with the group "patrol" first and push adding the rest.
  void Call(const char* name, std::vector<TScriptType> types, const std::function<void(TScriptStack&)>& push) {
    s.base = s.sp = bytes;
    s.end = bytes + sizeof bytes;
    s.chainHead = nullptr;
    ScriptPushQuery(s, GroupNamed("patrol", false));
    push(s);
    types.insert(types.begin(), SCRIPT_TYPE_QUERY);
    for (const TScriptFuncDesc& desc : g_ScriptVM.GetTables().functions) {
      if (std::string(desc.name) != name || desc.argCount != types.size()) continue;
      if (!std::equal(types.begin(), types.end(), desc.argTypes)) continue;
      ASSERT_EQ(g_ScriptVM.GetHandler(desc.slot)(s, nullptr), SCRIPT_CONTINUE);
      ASSERT_EQ(s.fault, 0);
      return;
    }
    FAIL() << name << " is not registered";
  }

  // The point of the unit's last queued command of that method.
  static TPoint LastPointOf(const CVXScriptObj& object, const char* method) {
    for (i32 n = object.GetCommandCount() - 1; n >= 0; --n) {
      auto* command = ObjectCast<CVXCmdPoint>(object.GetCommand(n));
      if (command && command->method == method) return {command->pt.x, command->pt.y};
    }
    return g_NoPoint;
  }

  CGameHarness harness;
  CVXSettlement* town = nullptr;
  TPoint home;
  std::vector<CVXUnit*> patrol;
  u8 bytes[256] = {};
  TScriptStack s;
};

TEST_F(QueryMethodsHarnessTest, OffsetOrdersSendTheSoldiersOffInFormation) {
  MakePatrol();
  ASSERT_EQ(patrol.size(), 2u);
  const TPoint a = patrol[0]->GetPos();
  const TPoint b = patrol[1]->GetPos();
  const TPoint target{home.x + 1500, home.y + 900};
  Call("Query::AddCommandOffset", {SCRIPT_TYPE_BOOL, SCRIPT_TYPE_STR, SCRIPT_TYPE_POINT}, [&](TScriptStack& stack) {
    stack.PushBool(false);
    stack.PushStr(ScriptStrNew("move"));
    stack.PushPoint({target.x, target.y});
  });
  // Each keeps its place around the pair's centre.
  const TPoint centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
  const TPoint offsets[] = {{a.x + target.x - centre.x, a.y + target.y - centre.y},
                            {b.x + target.x - centre.x, b.y + target.y - centre.y}};
  EXPECT_EQ(LastPointOf(*patrol[0], "move"), offsets[0]);
  EXPECT_EQ(LastPointOf(*patrol[1], "move"), offsets[1]);

  // The Set form ends the running order: the soldiers walk to their places
  // around the target and stand there in the same formation.
  Call("Query::SetCommandOffset", {SCRIPT_TYPE_STR, SCRIPT_TYPE_POINT}, [&](TScriptStack& stack) {
    stack.PushStr(ScriptStrNew("move"));
    stack.PushPoint({target.x, target.y});
  });
  // About 1,750 units at a walking pace of about 100 a second (a tick is 150 ms).
  for (i32 tick = 0; tick < 300 && (patrol[0]->GetPos() != offsets[0] || patrol[1]->GetPos() != offsets[1]); ++tick) {
    ASSERT_TRUE(harness.Tick());
  }
  EXPECT_EQ(patrol[0]->GetPos(), offsets[0]);
  EXPECT_EQ(patrol[1]->GetPos(), offsets[1]);
  EXPECT_EQ(GroupNamed("patrol", false)->refcount, 1);
}

TEST_F(QueryMethodsHarnessTest, SoldiersEnterTheTownByItsNameAndAreCountedThere) {
  MakePatrol();
  ASSERT_NE(town->GetHolder(), nullptr);
  auto inHolder = [&](const std::string& name) {
    Call("Query::InHolder", {SCRIPT_TYPE_STR}, [&](TScriptStack& stack) { stack.PushStr(ScriptStrNew(name.c_str())); });
    return s.Pop<i32>();
  };
  EXPECT_EQ(inHolder(town->name), 0);
  Call("Query::AddToHolder", {SCRIPT_TYPE_STR},
       [&](TScriptStack& stack) { stack.PushStr(ScriptStrNew(town->name.c_str())); });
  for (CVXUnit* unit : patrol) EXPECT_TRUE(unit->IsInHolder());
  EXPECT_EQ(inHolder(town->name), 2);
  EXPECT_EQ(inHolder(town->name + "x"), 0);
  EXPECT_EQ(GroupNamed("patrol", false)->refcount, 1);
}

TEST_F(QueryMethodsHarnessTest, AreaOrdersSendEachSoldierToItsOwnPointOfTheArea) {
  MakePatrol();
  ASSERT_EQ(patrol.size(), 2u);
  // A meadow east of the town, named as a map designer names areas.
  const TRect meadow{home.x + 1200, home.y + 200, home.x + 1800, home.y + 800};
  auto* area = ObjectCast<CVXArea>(harness.Make("Area", 15, {(meadow.left + meadow.right) / 2, meadow.top + 300}));
  ASSERT_NE(area, nullptr);
  area->SetRect(meadow);
  (void)area->SetName("Meadow");
  ASSERT_EQ(FindAreaByName("Meadow"), area);
  const struct {
    const char* function;
    const char* method;
  } orders[] = {{"AttackArea", "advance"}, {"MoveToArea", "move"}};
  for (const auto& order : orders) {
    Call(order.function, {SCRIPT_TYPE_STR}, [&](TScriptStack& stack) { stack.PushStr(ScriptStrNew("Meadow")); });
    for (CVXUnit* unit : patrol) {
      const TPoint to = LastPointOf(*unit, order.method);
      EXPECT_TRUE(area->ContainsPoint(to)) << order.function << " " << to.x << "," << to.y;
    }
  }
  // The shipped units know the advance: they set off towards the meadow.
  Call("AttackArea", {SCRIPT_TYPE_STR}, [&](TScriptStack& stack) { stack.PushStr(ScriptStrNew("Meadow")); });
  const i32 before = area->DistanceTo(patrol[0]->GetPos());
  for (i32 tick = 0; tick < 10; ++tick) ASSERT_TRUE(harness.Tick());
  EXPECT_LT(area->DistanceTo(patrol[0]->GetPos()), before);
  EXPECT_EQ(GroupNamed("patrol", false)->refcount, 1);
}

}  // namespace
