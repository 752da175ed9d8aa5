// The global query and named-object functions in the running game, called
// through the game's own script machine: settlements by name and player
// relations come from the game, equal requests meet the queries the kinds
// already hold, and a named object made after its value is found by it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/queries/QueryScript.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

class GlobalQueryHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
  }

  // Calls the native registered under the name on a stack its arguments
  // were pushed on, as a script's call does; the stack is left with only
  // the result on it.
  void Call(const char* name, const std::function<void(TScriptStack&)>& push) {
    s.base = s.sp = bytes;
    s.end = bytes + sizeof bytes;
    s.chainHead = nullptr;
    push(s);
    for (const TScriptFuncDesc& desc : g_ScriptVM.GetTables().functions) {
      if (std::string(desc.name) != name) continue;
      ASSERT_EQ(g_ScriptVM.GetHandler(desc.slot)(s, nullptr), SCRIPT_CONTINUE);
      ASSERT_EQ(s.fault, 0);
      return;
    }
    FAIL() << name << " is not registered";
  }
  CVXAQuery* CallQuery(const char* name, const std::function<void(TScriptStack&)>& push) {
    Call(name, push);
    return ScriptPopQuery(s);
  }
  static std::string RootClass(const CVXScriptClass* scriptClass) {
    while (scriptClass && scriptClass->parent) scriptClass = scriptClass->parent;
    return scriptClass ? scriptClass->name : std::string();
  }
  static std::vector<THandle> Members(CVXAQuery& query) {
    const ObjList& list = query.GetList();
    return {list.handles.begin(), list.handles.end()};
  }

  CGameHarness harness;
  u8 bytes[256] = {};
  TScriptStack s;
};

TEST_F(GlobalQueryHarnessTest, SettlementsAndRelationsComeFromTheRunningGame) {
  CVXSettlement* town = CVXSettlement::FromId(0);
  ASSERT_NE(town, nullptr);
  ASSERT_NE(town->GetCentralBuilding(), nullptr);
  const std::string buildingRoot = RootClass(town->GetCentralBuilding()->GetScriptClass());
  auto pushTown = [&](const std::string& settlement) {
    return [&, settlement](TScriptStack& stack) {
      stack.PushStr(ScriptStrNew(settlement.c_str()));
      stack.PushStr(ScriptStrNew(buildingRoot.c_str()));
    };
  };

  CVXAQuery* buildings = CallQuery("BuildingsInSettlement", pushTown(town->name));
  ASSERT_NE(buildings, nullptr);
  const auto& expected = town->GetBuildings().handles;
  EXPECT_EQ(Members(*buildings), std::vector<THandle>(expected.begin(), expected.end()));
  EXPECT_EQ(CallQuery("BuildingsInSettlement", pushTown(town->name + " ")), nullptr);

  // Scripts count players from 1: the request meets the kind's own query of
  // the player index.
  const i32 owner = town->GetPlayerIndex();
  CVXAQuery* enemies = CallQuery("EnemyObjs", [&](TScriptStack& stack) {
    stack.Push<i32>(owner + 1);
    stack.PushStr(ScriptStrNew(buildingRoot.c_str()));
  });
  ASSERT_NE(enemies, nullptr);
  EXPECT_EQ(enemies, CVXPlayerFlagsQuery::FindOrCreate(owner, RELATION_ENEMY, buildingRoot));
  EXPECT_FALSE(Members(*enemies).empty());
  for (THandle member : Members(*enemies)) {
    auto* object = ObjectCast<CVXScriptObj>(HandleGet(member));
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object->GetPlayerIndex(), owner);
  }

  ScriptReleaseQuery(buildings);
  ScriptReleaseQuery(enemies);
  EXPECT_TRUE(g_BuildingsInSettlementQueries.empty());
  EXPECT_TRUE(g_PlayerFlagsQueries.empty());
}

TEST_F(GlobalQueryHarnessTest, ANamedObjectMadeAfterItsValueIsFoundThenSeenDead) {
  CVXAQuery* named = CallQuery("GetNamedObj", [](TScriptStack& stack) { stack.PushStr(ScriptStrNew("scout")); });
  ASSERT_NE(named, nullptr);
  auto objOf = [&] {
    Call("NamedObj::obj", [&](TScriptStack& stack) { ScriptPushQuery(stack, named); });
    return s.PopRef().handle;
  };
  EXPECT_EQ(objOf(), HANDLE_NONE);

  const TPoint centre = CVXSettlement::FromId(0)->GetCenterPos();
  auto* scout = ObjectCast<CVXUnit>(
      harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), {centre.x + 400, centre.y + 400}, 12)));
  ASSERT_NE(scout, nullptr);
  (void)scout->SetName("scout");
  EXPECT_EQ(objOf(), scout->handle);

  scout->Die();
  EXPECT_EQ(objOf(), HANDLE_NONE);
  Call("NamedObj::IsDead", [&](TScriptStack& stack) { ScriptPushQuery(stack, named); });
  EXPECT_EQ(s.Pop<u8>(), 1);
  ScriptReleaseQuery(named);
}

}  // namespace
