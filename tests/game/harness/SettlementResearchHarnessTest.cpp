// A computer player's research on the sample map, through the game's own
// command dispatch: a stronghold whose hall offers the guard's drill can
// research it while the hall idles, the start reaches the hall's queue, and
// the busy hall then refuses a second start while it stays the lab.

#include <gtest/gtest.h>

#include <string>

#include "engine/world/CVXMap.h"
#include "game/ai/AIShared.h"
#include "game/ai/ResearchNatives.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "tests/game/ai/AINativeCall.h"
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

}  // namespace
