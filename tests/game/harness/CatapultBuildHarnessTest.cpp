// The sample content's siege orders from a hall: crewmen trained there, then
// a catapult set down before its front, which those crewmen come to build.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

// Two trainings and the catapult's delay, and time for the crew to walk up.
constexpr u32 CATAPULT_BUILD_TICKS = 160;
// Twenty seconds of building and more.
constexpr u32 CATAPULT_CREWED_TICKS = 400;

i32 CountOf(CGameHarness& harness, const char* className, i32 player) {
  i32 count = 0;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const CVXScriptClass* cls = object->GetScriptClass();
    if (cls && cls->IsKindOfName(className) && object->GetPlayerIndex() == player) ++count;
  }
  return count;
}

TEST(CatapultBuildHarnessTest, AHallTrainsCrewmenAndSetsDownACatapultTheyBuild) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  CVXBuilding* hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  ASSERT_NE(town->GetWarehouse(), nullptr);
  town->GetWarehouse()->AddResource(200, RESOURCE_GOLD);
  const i32 crewBefore = CountOf(harness, "SiegeCrew", 0);
  const i32 catapultsBefore = CountOf(harness, "GCatapult", 0);

  for (const char* order : {"train_crew", "train_crew", "catapult"}) {
    const TErrorId posted = harness.Order(0, hall, order, hall->GetPos(), false);
    ASSERT_EQ(posted, nullptr) << order;
    ASSERT_TRUE(harness.Tick());
    ASSERT_TRUE(harness.Tick());
  }
  for (u32 n = 0; n < CATAPULT_BUILD_TICKS; ++n) ASSERT_TRUE(harness.Tick());

  EXPECT_EQ(CountOf(harness, "GCatapult", 0), catapultsBefore + 1);
  CVXCatapult* catapult = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* c = ObjectCast<CVXCatapult>(object);
    if (c && object->GetPlayerIndex() == 0) catapult = c;
  }
  ASSERT_NE(catapult, nullptr);
  EXPECT_GT(catapult->GetPos().y, hall->GetPos().y) << "before the hall's front";
  // The crewmen go into it and build it, a twentieth of its health a second.
  for (u32 n = 0; n < CATAPULT_CREWED_TICKS && !catapult->built; ++n) ASSERT_TRUE(harness.Tick());
  EXPECT_TRUE(catapult->built);
  EXPECT_LT(CountOf(harness, "SiegeCrew", 0), crewBefore + 2) << "the new crewmen left the map for a catapult";
}

}  // namespace
