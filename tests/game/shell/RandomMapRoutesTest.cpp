// Short and long routes on a map the random map generator makes (the
// shipped continent template, its placement rules and settlement layouts)
// beside the plain search's (the textbook A* with the straight-line
// estimate and no cap, straightened the same way): the tile pathfinder's,
// together, no more than 5 % longer.
#include <gtest/gtest.h>

#include <memory>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXTilePathfinder.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/engine/world/PlainRoute.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/harness/GameHarness.h"

namespace {

TEST(RandomMapRoutesTest, ShortAndLongRoutesStayWithinAFewPercentOfThePlainSearch) {
  // The harness first: it makes the folder the content goes into.
  CGameHarness harness;
  PutRandomMapContent();
  std::unique_ptr<TVXBasicGameSettings> settings;
  TSetupStartFailure failure;
  ASSERT_EQ(PrepareGaulAndRoman(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215), settings, failure),
            ESetupStart::READY)
      << failure.where;
  const TErrorId started = harness.Start([&](TVXGameSingleSettings& played) {
    played = *ObjectCast<TVXGameSingleSettings>(settings.get());
  });
  ASSERT_EQ(started, nullptr) << started;
  const CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  CVXTilePathfinder pf;
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "random map, short", plain_route::SearchedPairs(*map, 5, 100, 8, 40)));
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "random map, long", plain_route::SearchedPairs(*map, 6, 40, 100, 300)));
}

}  // namespace
