// The tile pathfinder's factory fits its block table to the current map.

#include "engine/world/CVXTilePathfinder.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

using TilePathfinderFactory = WorldTest;

TEST_F(TilePathfinderFactory, TheFactoryFitsTheBlockTableToTheCurrentMap) {
  MakeMap(8192);
  CVXPersistent* made = g_ClassRegistry->Create(68);
  ASSERT_NE(made, nullptr);
  auto* pathfinder = ObjectCast<CVXTilePathfinder>(made);
  ASSERT_NE(pathfinder, nullptr);
  EXPECT_EQ(pathfinder->GetMeasures().tiles, 512);
  EXPECT_EQ(pathfinder->GetMeasures().blocks, 64);
  EXPECT_EQ(pathfinder->GetMeasures().shift, 6u);
  EXPECT_EQ(pathfinder->GetBlockTableSize(), 4096u);
  // Destroyed before any search filled a block: only the table goes.
  made->Destroy(1);

  // Without a current map the table waits for the first search.
  DestroyMap();
  std::unique_ptr<CVXPersistent> unfitted(g_ClassRegistry->Create(68));
  EXPECT_EQ(ObjectCast<CVXTilePathfinder>(unfitted.get())->GetBlockTableSize(), 0u);
}

// Widths no map has (maps are multiples of 2048) measure as the bounds say:
// tiles rounded toward zero, whole blocks, the shift only for a power of two.
TEST_F(TilePathfinderFactory, BoundsMeasureInTilesBlocksAndAShift) {
  struct Case {
    i32 width;
    i32 tiles;
    i32 blocks;
    u32 shift;
  };
  const Case cases[] = {
      {8192, 512, 64, 6}, {4096 + 16, 257, 32, 5}, {2048, 128, 16, 4},
      {6144, 384, 48, 0}, {8192 + 15, 512, 64, 6}, {127, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const CVXTilePathfinder::TTileMeasures m = CVXTilePathfinder::MeasureBounds(TRect{0, 0, c.width - 1, c.width - 1});
    EXPECT_EQ(m.tiles, c.tiles);
    EXPECT_EQ(m.blocks, c.blocks);
    EXPECT_EQ(m.shift, c.shift);
  }
}

}  // namespace
}  // namespace world_test
