// The frame update in the real game: an order posted through the pump to a
// unit made just before the game's first tick is followed like one posted
// later (a walk, and a walk through the paired rings of the sample map).

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/CHandleObject.h"
#include "game/buildings/CVXTeleport.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 FRAME_WALK_TICKS = 80;
// How far the unit must have gone from where it was made.
constexpr i32 FRAME_WALKED = 100;

// The western ring of a pair on the map, null without one.
CVXTeleport* WestRing(CGameHarness& harness) {
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* ring = ObjectCast<CVXTeleport>(object);
    if (ring && ring->GetDestinationTeleport() && ring->GetPos().x < ring->GetDestinationTeleport()->GetPos().x) {
      return ring;
    }
  }
  return nullptr;
}

TEST(FrameHarnessTest, AnOrderBeforeTheFirstTickIsFollowed) {
  struct Case {
    const char* command;
    bool intoTheRing;
    u32 orderTick;
  };
  const Case cases[] = {{"move", false, 0},    {"move", false, 1},    {"move", false, 2},
                        {"teleport", true, 0}, {"teleport", true, 1}, {"teleport", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " at tick " << c.orderTick);
    CGameHarness harness;
    ASSERT_EQ(harness.Start(), nullptr);
    const CVXTeleport* ring = WestRing(harness);
    ASSERT_NE(ring, nullptr) << "the map has no paired rings";
    const TPoint ringAt = ring->GetPos();
    const TPoint start = harness_run::FreePlace(harness.Map(), {ringAt.x, ringAt.y + 260}, 16);
    CVXScriptObj* made = harness.Make("GaulAxeman", 0, start);
    ASSERT_NE(made, nullptr);
    const THandle walker = made->handle;
    for (u32 tick = 0; tick < c.orderTick; ++tick) ASSERT_TRUE(harness.Tick());
    if (c.intoTheRing) {
      ASSERT_EQ(harness.Order(0, made, c.command, ringAt, true, ring->handle), nullptr);
    } else {
      ASSERT_EQ(harness.Order(0, made, c.command, {start.x + 400, start.y}), nullptr);
    }
    for (u32 tick = 0; tick < FRAME_WALK_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(walker));
    ASSERT_NE(unit, nullptr);
    const TPoint at = unit->GetPos();
    EXPECT_GT(std::abs(at.x - start.x) + std::abs(at.y - start.y), FRAME_WALKED)
        << "the unit stayed at " << at.x << ", " << at.y;
    if (c.intoTheRing) {
      EXPECT_TRUE(ring->WasTraversedBy(0));
    }
  }
}

}  // namespace
