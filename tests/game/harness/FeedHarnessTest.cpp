// Feeding in the running game: the map's wheel, driven by the game's clock,
// feeds the sample units their carried food; a unit alone on the map eats
// its last, searches in vain and starves down to its bound, and the wheel
// travels with the game's save.

#include <gtest/gtest.h>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXFeeder.h"
#include "game/objects/CVXUnit.h"
#include "tests/harness/GameHarness.h"

namespace {

// Far from the sample map's people and towns: nobody to share food with.
constexpr TPoint FEEDRUN_ALONE_AT{1200, 1200};

TEST(FeedHarnessTest, AUnitAloneEatsItsFoodThenStarvesOnTheGameClock) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  CVXFeeder* wheel = GetMapFeeder(harness.Map());
  ASSERT_NE(wheel, nullptr);
  const TVXFeederConstants& keys = wheel->GetConstants();
  auto* unit = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", 0, FEEDRUN_ALONE_AT));
  ASSERT_NE(unit, nullptr);
  const THandle handle = unit->handle;
  EXPECT_EQ(wheel->CountEntries(handle), 1u);
  const i32 carried = unit->food;
  ASSERT_GT(carried, 0);

  // Every food interval eats one; the wheel's clock follows the game's.
  const u32 start = harness.GameTime();
  const u32 eaten = start + static_cast<u32>(keys.foodInterval) * static_cast<u32>(carried + 1);
  while (harness.GameTime() < eaten) ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(unit->food, 0);
  EXPECT_FALSE(unit->dwFlags & MAPOBJ_CARRIES_FOOD);
  EXPECT_GE(wheel->GetNextTick(), harness.GameTime());
  EXPECT_LE(wheel->GetNextTick(), harness.GameTime() + static_cast<u32>(keys.quantum) + 1);

  // Starving, its health falls to the bound and stays; its search keeps
  // coming round.
  const i32 bound = unit->maxhealth * keys.healthDropBoundPercent / 100;
  const u32 steps = static_cast<u32>((unit->health - bound) / keys.healthDecrease + 2);
  const u32 starved = harness.GameTime() + static_cast<u32>(keys.healthInterval) * steps;
  i32 lowest = unit->health;
  while (harness.GameTime() < starved) {
    ASSERT_TRUE(harness.Tick());
    ASSERT_EQ(HandleGet(handle), unit);
    lowest = std::min(lowest, unit->health);
  }
  EXPECT_EQ(unit->health, bound);
  EXPECT_EQ(lowest, bound);
  EXPECT_NE(unit->FindThread(UNIT_FOOD_THREAD_ID), nullptr);

  // The save holds the wheel: a loaded game's wheel has the unit and its time.
  const u32 nextTick = wheel->GetNextTick();
  const Bytes saved = harness.Save();
  ASSERT_EQ(harness.Load(saved), nullptr);
  CVXFeeder* loaded = GetMapFeeder(harness.Map());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountEntries(handle), 1u);
  EXPECT_EQ(loaded->GetNextTick(), nextTick);
}

}  // namespace
