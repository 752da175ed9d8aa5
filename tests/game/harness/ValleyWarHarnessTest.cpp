// The sample game's own script in the real game over the sample map: a few
// seconds in, the Gaulish garrison and the Roman one leave their halls and
// march on each other across the ford; nobody else gets orders from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

// The sample game's script and the halls of its two towns.
constexpr const char* VALLEY_WAR_SCRIPT = "valley_war";
constexpr TPoint VALLEY_GAUL_HALL{3536, 5136};
constexpr TPoint VALLEY_ROMAN_HALL{9576, 3944};
// A town's garrison: its people's units this near its hall.
constexpr i32 VALLEY_GARRISON_REACH = 800;
// Before the script's pause ends nobody has gone anywhere; well after it
// each garrison has walked this far towards the other town.
constexpr u32 VALLEY_QUIET_TICKS = 15;
constexpr u32 VALLEY_MARCH_TICKS = 150;
constexpr i32 VALLEY_MARCHED = 300;

struct TValleyUnit {
  THandle handle;
  const char* town;
  TPoint start;
  i32 towardsX;  // +1 east, -1 west, 0 not ordered
};

bool ValleyNear(TPoint a, TPoint b, i32 reach) { return std::abs(a.x - b.x) <= reach && std::abs(a.y - b.y) <= reach; }

TEST(ValleyWarHarnessTest, TheGameScriptSendsBothGarrisonsAgainstTheOtherTown) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  std::map<THandle, TValleyUnit> units;
  u32 garrisons[2] = {};
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const CVXScriptClass* cls = object->GetScriptClass();
    if (!cls || !CVXMapObj::AsUnit(object)) continue;
    TValleyUnit unit{object->handle, "", object->GetPos(), 0};
    if (cls->IsKindOfName("GaulUnit") && ValleyNear(unit.start, VALLEY_GAUL_HALL, VALLEY_GARRISON_REACH)) {
      unit = {object->handle, "Dunocorum", unit.start, +1};
      ++garrisons[0];
    } else if (cls->IsKindOfName("RomanUnit") && ValleyNear(unit.start, VALLEY_ROMAN_HALL, VALLEY_GARRISON_REACH)) {
      unit = {object->handle, "Castra Vetera", unit.start, -1};
      ++garrisons[1];
    }
    units.emplace(object->handle, unit);
  }
  ASSERT_GT(garrisons[0], 0u);
  ASSERT_GT(garrisons[1], 0u);
  ASSERT_NE(g_CurrentMap, nullptr);
  const TErrorId scriptStarted = g_CurrentMap->StartVictoryScripts(VALLEY_WAR_SCRIPT, "");
  ASSERT_EQ(scriptStarted, nullptr) << scriptStarted;

  auto position = [](THandle handle) {
    const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
    return object ? object->GetPos() : TPoint{};
  };
  for (u32 tick = 0; tick < VALLEY_QUIET_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  for (const auto& [handle, unit] : units) {
    if (unit.towardsX == 0) continue;
    EXPECT_LT(std::abs(position(handle).x - unit.start.x), VALLEY_MARCHED) << unit.town << " before the march";
  }
  for (u32 tick = VALLEY_QUIET_TICKS; tick < VALLEY_MARCH_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  for (const auto& [handle, unit] : units) {
    if (unit.towardsX == 0) continue;
    // A fighter may fall on the way; the standing ones have marched.
    if (!ObjectCast<CVXScriptObj>(HandleGet(handle))) continue;
    EXPECT_GT((position(handle).x - unit.start.x) * unit.towardsX, VALLEY_MARCHED)
        << unit.town << " from " << unit.start.x << ", " << unit.start.y;
  }
}

// The script's first step copies each fighting town's garrison from the
// map's templates into the town's hall: the copies stand inside the holder,
// off the map, of the town's people and owner, and they stay there while the
// others march; the templates themselves stay hidden models.
TEST(ValleyWarHarnessTest, EachFightingTownStartsWithItsGarrisonInsideItsHall) {
  struct Case {
    i32 settlement;
    const char* people;
  };
  const Case cases[] = {{0, "GaulUnit"}, {1, "RomanUnit"}};
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  for (const Case& c : cases) {
    const CVXSettlement* town = CVXSettlement::FromId(c.settlement);
    ASSERT_NE(town, nullptr);
    ASSERT_NE(town->GetHolder(), nullptr);
    EXPECT_TRUE(town->GetHolder()->unitList.handles.empty()) << "a garrison inside before the script ran";
  }
  const TErrorId scriptStarted = g_CurrentMap->StartVictoryScripts(VALLEY_WAR_SCRIPT, "");
  ASSERT_EQ(scriptStarted, nullptr) << scriptStarted;
  for (u32 tick = 0; tick < VALLEY_MARCH_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.people);
    const CVXSettlement* town = CVXSettlement::FromId(c.settlement);
    const auto& inside = town->GetHolder()->unitList.handles;
    EXPECT_EQ(inside.size(), 3u);
    for (THandle handle : inside) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      ASSERT_NE(unit, nullptr);
      ASSERT_NE(unit->GetScriptClass(), nullptr);
      EXPECT_TRUE(unit->GetScriptClass()->IsKindOfName(c.people)) << unit->GetScriptClass()->name;
      EXPECT_EQ(unit->GetPlayerIndex(), town->GetPlayerIndex());
      EXPECT_EQ(unit->holder, town->GetHolder()->handle);
    }
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      EXPECT_EQ(std::find(inside.begin(), inside.end(), object->handle), inside.end()) << "on the map";
    }
  }
}

}  // namespace
