// A squad's food supply in the sample game with the AI's armies: a Roman
// soldier's squad in the field, an idle food mule of a supply squad, and the
// Romans' town with food in its store. "Squad::SendFoodWagon" sends the mule
// while the town is not 300 nearer than it, else the town sends a new one
// (as much as asked, no more than it has); the one sent follows the squad's
// leader, and "Squad::FoodComing" counts its load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/GameAI.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CVXCmd.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

using ai_test::CallAINative;
using ai_test::TNativeArg;

constexpr i32 SUPPLY_ROMANS = 1;

class SquadSupplyHarnessTest : public ::testing::Test {
 protected:

  // The running command's method of an object, "" for none.
  static std::string Running(THandle handle) {
    auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
    const CVXCmd* command = object ? object->GetCommand(0) : nullptr;
    return command ? command->method : "";
  }
  static u32 Mules() {
    u32 n = 0;
    for (THandle h = 0; h < HANDLE_NONE; ++h) {
      const auto* wagon = ObjectCast<CVXWagon>(HandleGet(h));
      n += wagon && wagon->GetScriptClass() && wagon->GetScriptClass()->name == "Trader" ? 1 : 0;
    }
    return n;
  }

  THarnessAIOn aiOn;
  CGameHarness harness;
};

TEST_F(SquadSupplyHarnessTest, TheNearerOfAnIdleMuleAndTheTownSendsFood) {
  struct TCase {
    const char* what;
    i32 townAhead;  // how much farther the town is than the mule (none: no mule)
    bool mule;
    i32 range;
    bool townSends;
  };
  const TCase cases[] = {
      {"a mule at 500 before the town at 850", 350, true, 5000, false},
      {"the town at 750 before a mule at 500", 250, true, 5000, true},
      {"no mule", 0, false, 5000, true},
      {"the town out of range", 250, true, 800, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(harness.Start(), nullptr);
    CVXSettlement* town = harness.Settlement("Castra Vetera");
    ASSERT_NE(town, nullptr);
    CVXWarehouse* store = town->GetWarehouse();
    ASSERT_NE(store, nullptr);
    store->stock[RESOURCE_FOOD] = 300;
    const TPoint s = town->GetCenterPos();
    CVXArmy* army = GetPlayerArmy(SUPPLY_ROMANS);
    ASSERT_NE(army, nullptr);

    const TPoint l = harness_run::FreePlace(harness.Map(), {s.x + 850, s.y}, 12);
    CVXScriptObj* soldier = harness.Make("RomanLegionary", SUPPLY_ROMANS, l);
    ASSERT_NE(soldier, nullptr);
    TVXSquad* squad = army->AllocSquad();
    ASSERT_NE(squad, nullptr);
    ASSERT_TRUE(squad->AddUnit(soldier->handle));
    const i32 townDistance = static_cast<i32>(PointDistance(s, soldier->GetPos()));
    THandle mule = HANDLE_NONE;
    if (c.mule) {
      const TPoint at = harness_run::FreePlace(harness.Map(), {l.x, l.y - (townDistance - c.townAhead)}, 12);
      auto* wagon = ObjectCast<CVXWagon>(harness.Make("Trader", SUPPLY_ROMANS, at));
      ASSERT_NE(wagon, nullptr);
      wagon->SetCargo(RESOURCE_FOOD, 60);
      TVXSquad* supply = army->AllocSquad();
      supply->Flags = SF_PEACEFUL;
      ASSERT_TRUE(supply->AddUnit(wagon->handle));
      mule = wagon->handle;
      const i32 muleDistance = static_cast<i32>(PointDistance(wagon->GetPos(), soldier->GetPos()));
      ASSERT_EQ(townDistance < muleDistance + 300, c.townAhead < 300) << "placed " << muleDistance << ", " << townDistance;
    }
    ASSERT_TRUE(harness.Tick());
    const u32 mulesBefore = Mules();
    const TNativeArg word(squad->Id);
    EXPECT_EQ(CallAINative("Squad::FoodComing", {word}), 0);
    EXPECT_EQ(CallAINative("Squad::SendFoodWagon", {word, 100, c.range}), 1);
    EXPECT_EQ(store->stock[RESOURCE_FOOD], c.townSends ? 200 : 300);
    EXPECT_EQ(Mules(), mulesBefore + (c.townSends ? 1u : 0u));
    if (!c.townSends) {
      ASSERT_TRUE(harness.Tick());
      EXPECT_EQ(Running(mule), "follow");
      EXPECT_EQ(CallAINative("Squad::FoodComing", {word}), 60);
    }
    harness.End();
  }
}

TEST_F(SquadSupplyHarnessTest, NothingIsSentWithoutALeaderOrFood) {
  ASSERT_EQ(harness.Start(), nullptr);
  CVXSettlement* town = harness.Settlement("Castra Vetera");
  ASSERT_NE(town, nullptr);
  // No store of the Romans' settlements (the town, its outpost) holds more than 99.
  for (const auto& slot : harness.Map()->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    CVXWarehouse* store = settlement && settlement->GetPlayerIndex() == SUPPLY_ROMANS ? settlement->GetWarehouse() : nullptr;
    if (store) store->stock[RESOURCE_FOOD] = std::min(store->stock[RESOURCE_FOOD], 99);
  }
  TVXSquad* empty = GetPlayerArmy(SUPPLY_ROMANS)->AllocSquad();
  EXPECT_EQ(CallAINative("Squad::SendFoodWagon", {TNativeArg(empty->Id), 100, 100000}), 0);
  const TPoint s = town->GetCenterPos();
  CVXScriptObj* soldier = harness.Make("RomanLegionary", SUPPLY_ROMANS, harness_run::FreePlace(harness.Map(), {s.x + 600, s.y}, 12));
  ASSERT_NE(soldier, nullptr);
  // The army placed him; the squad has its leader now.
  const TVXSquad* own = GetUnitSquad(ObjectCast<CVXUnit>(soldier));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->GetLeader(), nullptr);
  // A store of 99 sends nothing, and there is no mule.
  const i32 before = town->GetWarehouse()->stock[RESOURCE_FOOD];
  EXPECT_EQ(CallAINative("Squad::SendFoodWagon", {TNativeArg(own->Id), 100, 100000}), 0);
  EXPECT_EQ(town->GetWarehouse()->stock[RESOURCE_FOOD], before);
}

}  // namespace
