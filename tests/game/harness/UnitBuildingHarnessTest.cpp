// Units against buildings on the sample map: which units may strike a
// building at which edge distance, and a walk to a building, which ends
// against its wall, reports its arrival for any range.

#include <gtest/gtest.h>

#include <string>

#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

// The sample map's Roman town and its owner.
constexpr i32 FBLD_ROMAN_TOWN = 1;
constexpr i32 FBLD_ROMAN = 1;
constexpr i32 FBLD_GAUL = 0;
// A unit's and a house's class radius.
constexpr i32 FBLD_RADII = 40 + 80;

class UnitBuildingHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(harness.Start(), nullptr); }

  // The Roman town's westmost house: open ground lies west of it.
  CVXBuilding* FbldHouse() {
    CVXBuilding* house = nullptr;
    for (CVXBuilding* building : CVXSettlement::FromId(FBLD_ROMAN_TOWN)->GetBuildingObjects()) {
      const CVXScriptClass* cls = building->GetScriptClass();
      if (cls && cls->name == "RomanHouse" && (!house || building->GetPos().x < house->GetPos().x)) house = building;
    }
    return house;
  }

  CGameHarness harness;
};

TEST_F(UnitBuildingHarnessTest, RangedUnitsStrikeABuildingWithinTheirRangeOfItsEdgeAndMeleeUnitsDoNot) {
  CVXBuilding* house = FbldHouse();
  ASSERT_NE(house, nullptr);
  struct Case {
    const char* cls;
    i32 edge;  // wanted edge distance west of the house
    bool can;
  };
  const Case cases[] = {
      {"GaulSlinger", 300, true},   // range 120..700 of the wall, far inside 700 of the centre
      {"GaulSlinger", 650, true},   // 650 from the wall, 770 from the centre
      {"GaulSlinger", 760, false},  // beyond the range
      {"GaulSlinger", 60, false},   // inside the shortest shot
      {"GaulAxeman", 10, false},    // a blade takes on catapults only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " at " + std::to_string(c.edge));
    CVXScriptObj* made = harness.Make(c.cls, FBLD_GAUL, {house->GetPos().x - FBLD_RADII - c.edge, house->GetPos().y});
    auto* unit = ObjectCast<CVXUnit>(made);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->GetDistanceTo(*house), c.edge);
    EXPECT_EQ(unit->CanAttack(house), c.can);
  }
}

TEST_F(UnitBuildingHarnessTest, GotoABuildingArrivesAgainstItsWallForEveryRange) {
  CVXBuilding* house = FbldHouse();
  ASSERT_NE(house, nullptr);
  for (const i32 range : {0, 20, 50, 150}) {
    SCOPED_TRACE("range " + std::to_string(range));
    const TPoint start = harness_run::FreePlace(harness.Map(), {house->GetPos().x - 500, house->GetPos().y}, 8);
    auto* unit = ObjectCast<CVXUnit>(harness.Make("RomanLegionary", FBLD_ROMAN, start));
    ASSERT_NE(unit, nullptr);
    u8 state[4] = {};
    const TVXGotoArgs args{.target = house->handle, .toObject = true, .interval = 500, .range = range, .timeout = -1};
    // The script's loop: each call waits its interval, comes back once, and
    // is called again while it answers false.
    bool first = true;
    bool arrived = false;
    for (i32 round = 0; round < 60 && !arrived; ++round) {
      const TVXMoveRound answer = unit->GotoRound(args, state, first);
      ASSERT_NE(answer.kind, EMoveRound::STOP);
      arrived = answer.kind == EMoveRound::DONE_TRUE;
      first = answer.kind != EMoveRound::WAIT;
      for (i32 tick = 0; tick < 4 && !arrived; ++tick) ASSERT_TRUE(harness.Tick());
      ASSERT_EQ(HandleGet(args.target), house);
    }
    EXPECT_TRUE(arrived) << "stands " << unit->GetDistanceTo(*house) << " from the wall";
    EXPECT_LE(unit->GetDistanceTo(*house), range);
    EXPECT_GE(unit->GetDistanceTo(*house), -8) << "walked into the house";
  }
}

}  // namespace
