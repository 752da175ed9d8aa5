#include "engine/world/CVXExploration.h"

#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

class CVXExplorationTest : public WorldTest {
 public:
  CVXExploration& Explore() { return map->GetExploration(); }
  // Runs sweep steps until the pair of the slot is visited once more.
  static u32 CountBelow15(const TFineGrid& grid) {
    u32 n = 0;
    for (i32 y = 0; y < EXPLORE_SLOT; y += EXPLORE_FINE) {
      for (i32 x = 0; x < EXPLORE_SLOT; x += EXPLORE_FINE) n += CVXExploration::FineLevel(grid, x, y) != 15;
    }
    return n;
  }
};

TEST_F(CVXExplorationTest, ExploresCirclesPerPlayer) {
  MakeMap(8192);
  CVXExploration& e = Explore();
  EXPECT_TRUE(e.IsExplored({100, 100}, 8));
  EXPECT_FALSE(e.IsExplored({100, 100}, 0));
  e.ExploreCircle(3000, 3000, 0, 0xFF);
  e.ExploreCircle(3000, 3000, 300, 0);
  EXPECT_EQ(e.GetFineCount(0), 0u);
  e.ExploreCircle(3000, 3000, 300, 0x5);
  EXPECT_TRUE(e.IsExplored({3000, 3000}, 0));
  EXPECT_TRUE(e.IsExplored({3000, 3000}, 2));
  EXPECT_FALSE(e.IsExplored({3000, 3000}, 1));
  EXPECT_TRUE(e.IsExplored({3000 + 250, 3000}, 0));
  EXPECT_FALSE(e.IsExplored({3000 + 400, 3000}, 0));
  EXPECT_EQ(e.GetState(3000, 3000, 0), EXPLORE_PARTLY);
  // The box 3000 +- 348 reaches the four slots around (3072, 3072).
  EXPECT_EQ(e.GetFineCount(0), 4u);
  EXPECT_EQ(e.GetSlotFlags(3000, 3000) & 3, 1u);
}

TEST_F(CVXExplorationTest, ExactFormFillsWholeSlots) {
  MakeMap(8192);
  CVXExploration& e = Explore();
  e.ExploreCircle(1500, 1500, 200, 1);
  EXPECT_EQ(e.GetState(1500, 1500, 0), EXPLORE_PARTLY);
  e.ExploreCircleExact(1536, 1536, 1400, 1);
  EXPECT_EQ(e.GetState(1500, 1500, 0), EXPLORE_DONE);
  EXPECT_EQ(e.FindFine(0, 1024, 1024), nullptr);
  EXPECT_EQ(e.GetSlotFlags(1500, 1500) & 3, 0u);
  EXPECT_TRUE(e.IsExplored({2900, 1536}, 0));
  EXPECT_FALSE(e.IsExplored({1536, 3100}, 0));
  // Levels by distance: full within r - 96, none beyond r.
  EXPECT_EQ(ExploreLevel(400, 303), 15);
  EXPECT_EQ(ExploreLevel(400, 352), 7);
  EXPECT_EQ(ExploreLevel(400, 401), 0);
}

TEST_F(CVXExplorationTest, SweepFreesCompleteSlotsAndFadesNearlyCompleteOnes) {
  MakeMap(8192);
  CVXExploration& e = Explore();
  // A disc of full strength over the whole slot at (1024, 1024).
  e.ExploreCircle(1536, 1536, 2000, 1);
  ASSERT_NE(e.FindFine(0, 1024, 1024), nullptr);
  ASSERT_EQ(CountBelow15(*e.FindFine(0, 1024, 1024)), 0u);
  // A slot where only the corners stay below 15.
  e.ExploreCircle(4096 + 512, 512, 720, 2);
  const TFineGrid* fading = e.FindFine(1, 4096, 0);
  ASSERT_NE(fading, nullptr);
  const u32 below = CountBelow15(*fading);
  ASSERT_GT(below, 0u);
  ASSERT_LE(below, SWEEP_FADE_LIMIT);
  const u32 corner = CVXExploration::FineLevel(*fading, 0, 0);
  ASSERT_LT(corner, 15u);
  // One sweep step visits one flagged pair: step until each of ours was visited once.
  for (u32 i = 0; i < 100 && e.FindFine(0, 1024, 1024); ++i) e.SweepStep();
  EXPECT_EQ(e.GetState(1536, 1536, 0), EXPLORE_DONE);
  EXPECT_EQ(e.FindFine(0, 1024, 1024), nullptr);
  for (u32 i = 0; i < 100 && CVXExploration::FineLevel(*e.FindFine(1, 4096, 0), 0, 0) == corner; ++i) e.SweepStep();
  ASSERT_NE(e.FindFine(1, 4096, 0), nullptr);
  EXPECT_EQ(CVXExploration::FineLevel(*e.FindFine(1, 4096, 0), 0, 0), corner + 1);
  EXPECT_LE(CountBelow15(*e.FindFine(1, 4096, 0)), below);
  EXPECT_EQ(e.GetSlotFlags(4096, 0) & 0xC, 0x8u);
  // Fading goes on at every visit until the slot is complete.
  for (u32 i = 0; i < 20 * 64 * 8; ++i) e.SweepStep();
  EXPECT_EQ(e.GetState(4096, 0, 1), EXPLORE_DONE);
  EXPECT_EQ(e.FindFine(1, 4096, 0), nullptr);
  // Its neighbours, barely touched, stay partly explored.
  EXPECT_EQ(e.GetState(3072, 0, 1), EXPLORE_PARTLY);
}

TEST_F(CVXExplorationTest, ExploreAllAndPersistence) {
  MakeMap(8192);
  CVXExploration& e = Explore();
  e.ExploreCircle(3000, 3000, 500, 0xFF);
  e.ExploreCircle(7000, 1000, 300, 0x10);
  e.SweepStep();
  const Bytes saved = Save([&](CVXPersistStream& s) { e.Persist(s); });
  CVXExploration loaded(8192);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { loaded.Persist(s); }), saved);
  EXPECT_EQ(loaded.GetFineCount(4), e.GetFineCount(4));
  CVXExploration other(4096);
  EXPECT_EQ(Load(saved, [&](CVXPersistStream& s) { other.Persist(s); }), ERR_INVALIDFORMAT);
  e.ExploreAll();
  for (u32 p = 0; p < 8; ++p) EXPECT_EQ(e.GetFineCount(p), 0u);
  EXPECT_EQ(e.GetState(8000, 8000, 7), EXPLORE_DONE);
  EXPECT_TRUE(e.IsExplored({10, 10}, 3));
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

TEST_F(CVXExplorationTest, RendersLevelsIntoAFogGrid) {
  MakeMap(8192);
  CVXExploration& e = Explore();
  e.ExploreCircle(3000, 3000, 300, 1);
  e.ExploreCircleExact(6144, 1024, 2000, 1);  // explored slots around (6144, 1024)
  constexpr u32 W = 512;  // cells of 16 units: the whole map
  std::vector<u16> fog(W * W, 0xFFFF);
  e.RenderToFogGrid(fog.data(), {0, 0}, W, W, {0, 0, 8191, 8191}, 0);
  const auto at = [&](i32 x, i32 y) { return fog[static_cast<u32>(y / 16) * W + static_cast<u32>(x / 16)]; };
  EXPECT_EQ(at(3008, 3008), 15 * 1024);
  EXPECT_EQ(at(3400, 3000), 0);    // partly explored slot, beyond the sight
  EXPECT_EQ(at(100, 100), 0);      // unexplored
  EXPECT_EQ(at(6144, 1024), 0xFFFF);  // explored: unchanged
  // Between a full and an empty 32-unit cell the value falls in 32nds.
  std::vector<u16> other(W * W, 0xFFFF);
  e.RenderToFogGrid(other.data(), {0, 0}, W, W, {0, 0, 8191, 8191}, 8);
  EXPECT_EQ(other[0], 0xFFFF);
}

}  // namespace
}  // namespace world_test
