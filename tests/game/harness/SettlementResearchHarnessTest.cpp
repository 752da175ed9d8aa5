// A computer player's research on the sample map, through the game's own
// command dispatch: a stronghold whose hall offers the guard's drill can
// research it while the hall idles, the start reaches the hall's queue, and
// the busy hall then refuses a second start while it stays the lab. With the
// Romans played by the computer, their main script gives their town the
// shipped economy script, which has the hall drill.

#include <gtest/gtest.h>

#include <string>

#include "engine/world/CVXMap.h"
#include "engine/script/CScriptVM.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/ResearchNatives.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXCmd.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/harness/GameHarness.h"

namespace {

using ai_test::CallAINative;
using ai_test::TNativeArg;

// The methods of the object's queue, front first.
std::string ResearchQueueOf(const CVXScriptObj& object) {
  std::string out;
  for (i32 i = 0; i < object.GetCommandCount(); ++i) out += object.GetCommand(i)->method + " ";
  return out;
}

TEST(SettlementResearchHarnessTest, AStrongholdDrillsItsGuardThroughTheGamesDispatch) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  const TVXCmdInfo* drill = g_CmdRegistry ? g_CmdRegistry->FindUICmd("drill") : nullptr;
  ASSERT_NE(drill, nullptr);
  CVXSettlement* town = nullptr;
  CVXBuilding* hall = nullptr;
  for (const auto& slot : harness.Map()->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!town && settlement && IsBaseTownhall(settlement)) {
      hall = FindOfferingBuilding(*settlement, *drill, false);
      if (hall) town = settlement;
    }
  }
  ASSERT_NE(town, nullptr) << "no stronghold of the sample offers the drill";
  ASSERT_TRUE(harness.TickUntil(100, [&] { return hall->method == "idle"; })) << hall->method;
  const TNativeArg s = TNativeArg::Ref({town->handle, 0});
  const TNativeArg name = TNativeArg::Text("drill");
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {s, name}), hall->handle);
  EXPECT_EQ(CallAINative("Settlement::CanResearch", {s, name}), 1);
  EXPECT_EQ(CallAINative("IsResearched", {s, name}), 0) << "the drill names no state";

  CallAINative("Settlement::Research", {s, name});
  EXPECT_NE(ResearchQueueOf(*hall).find("drill"), std::string::npos) << ResearchQueueOf(*hall);
  ASSERT_TRUE(harness.TickUntil(20, [&] { return hall->method == "drill"; })) << ResearchQueueOf(*hall);
  EXPECT_EQ(CallAINative("Settlement::CanResearch", {s, name}), 0) << "the only lab is busy";
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {s, name}), hall->handle) << "busy or idle";
}

TEST(SettlementResearchHarnessTest, TheComputersEconomyScriptDrillsItsHallsGuard) {
  constexpr i32 ROMANS = 1;
  THarnessAIOn aiOn;
  CGameHarness harness;
  const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
    settings.playerdata[ROMANS].control = ctrComputer;
    settings.playerdata[ROMANS].aiscript = "default";
  });
  ASSERT_EQ(started, nullptr) << started;
  ASSERT_NE(GetPlayerAI(ROMANS), nullptr);
  CVXSettlement* town = harness.Settlement("Castra Vetera");
  ASSERT_NE(town, nullptr);
  ASSERT_EQ(town->GetPlayerIndex(), ROMANS);
  CVXBuilding* hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  const TScriptConstant* grow = g_ScriptVM.GetTables().FindConstant("ES_GROW");
  ASSERT_NE(grow, nullptr);
  bool drilled = false;
  ASSERT_TRUE(harness.TickUntil(300, [&] {
    drilled = drilled || hall->method == "drill";
    return drilled;
  })) << "the Romans' hall never drilled; its queue: " << ResearchQueueOf(*hall);
  EXPECT_EQ(CallAINative("Settlement::EconomyScript", {TNativeArg::Ref({town->handle, 0})}), grow->value);
}

}  // namespace
