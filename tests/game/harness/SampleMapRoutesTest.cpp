// Short and long routes on the sample map beside the plain search's (the
// textbook A* with the straight-line estimate and no cap, straightened the
// same way): the tile pathfinder's, together, no more than 5 % longer.
#include <gtest/gtest.h>

#include "engine/world/CVXTilePathfinder.h"
#include "tests/engine/world/PlainRoute.h"
#include "tests/game/harness/SavedGamesHost.h"

namespace {

using SampleMapRoutesTest = saved_games::SavedGamesFixture;

TEST_F(SampleMapRoutesTest, ShortAndLongRoutesStayWithinAFewPercentOfThePlainSearch) {
  const CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  CVXTilePathfinder pf;
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "sample map, short", plain_route::SearchedPairs(*map, 3, 100, 8, 40)));
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "sample map, long", plain_route::SearchedPairs(*map, 4, 40, 100, 300)));
}

}  // namespace
