// The frame update in the real game: an order posted through the pump
// before the game's first tick is followed like one posted later.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/CHandleObject.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr TPoint FRAME_WALKER_AT{6140, 5660};
constexpr TPoint FRAME_WALK_TO{6540, 5660};
constexpr u32 FRAME_WALK_TICKS = 60;

TEST(FrameHarnessTest, AnOrderBeforeTheFirstTickIsFollowed) {
  for (u32 firstOrderTick : {0u, 1u, 2u}) {
    SCOPED_TRACE(firstOrderTick);
    CGameHarness harness;
    ASSERT_EQ(harness.Start(), nullptr);
    CVXScriptObj* made = harness.Make("GaulAxeman", 0, FRAME_WALKER_AT);
    ASSERT_NE(made, nullptr);
    const THandle walker = made->handle;
    for (u32 tick = 0; tick < firstOrderTick; ++tick) ASSERT_TRUE(harness.Tick());
    ASSERT_EQ(harness.Order(0, made, "move", FRAME_WALK_TO), nullptr);
    for (u32 tick = 0; tick < FRAME_WALK_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(walker));
    ASSERT_NE(unit, nullptr);
    EXPECT_GT(unit->GetPos().x, FRAME_WALKER_AT.x + 100) << "the unit stayed at " << unit->GetPos().x;
  }
}

}  // namespace
