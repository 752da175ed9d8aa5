// The classes pick their pictures by the running game's season, and look
// them up again when a game makes a new world.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/SeamScopes.h"

namespace {

// Entities by name: every name asked for is remembered.
struct TSeasonTestEntities : IVXWorldEntities {
  TVXEntityDesc* LoadEntity(const char* entityName) override {
    asked.push_back(entityName);
    return &descs.emplace_back();
  }
  std::vector<std::string> asked;
  std::deque<TVXEntityDesc> descs;
};

class GameClassSeasonTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    auto tree = std::make_unique<CVXScriptClass>();
    tree->name = "Tree";
    tree->entityNames = {"tree", "blossom", "leafless", "snowy"};
    (void)classes.AddClass(std::move(tree));
    g_SCRegistry = &classes;
  }
  void TearDown() override {
    g_SCRegistry = nullptr;
    GameTest::TearDown();
  }

  CVXSCRegistry classes;
};

// Each game answers its own season while it lives; a world it makes has the
// classes ask for the season's entity anew, and a closed game's entity is
// not kept for the next game.
TEST_F(GameClassSeasonTest, TheGamesSeasonPicksTheEntityOfEachNewWorld) {
  TServiceScope<IVXWorldEntities, TSeasonTestEntities> entities(g_WorldEntities);
  CVXScriptClass& tree = *classes.FindClass("Tree");
  struct Case {
    i32 season;
    const char* asked;
  };
  const Case cases[] = {{3, "snowy"}, {2, "leafless"}, {0, "blossom"}};  // 0: the game starts in spring
  for (const Case& c : cases) {
    SCOPED_TRACE(c.season);
    entities.impl.asked.clear();
    {
      auto game = MakeGame();
      TVXGameSingleSettings settings = Settings();
      settings.gamedata.season = c.season;
      ASSERT_EQ(game->Init(settings), nullptr);
      EXPECT_EQ(g_GameSeason->Season(), c.season == 0 ? 1 : c.season);
      ASSERT_NE(tree.GetEntity(), nullptr);
      (void)tree.GetEntity();
      EXPECT_EQ(entities.impl.asked, std::vector<std::string>{c.asked});
      ASSERT_EQ(game->Close(), nullptr);
    }
    // Without a game the classes have no season.
    EXPECT_EQ(g_GameSeason->Season(), 0);
  }
}

}  // namespace
