// What the running game makes of units' notices: the highest unit level and
// the best unit's name, military units gained and lost and the largest army,
// in the statistics of the unit's owner; and the party the areas check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameStats.h"
#include "game/objects/CVXArea.h"
#include "game/objects/UnitGame.h"

namespace {

class UnitStatsTest : public ::testing::Test {
 public:
  void SetUp() override {
    game = std::make_unique<CVXGameSingle>();
    game->GetPlayer(2)->status = PLAYER_STATUS_PLAYING;
  }
  void TearDown() override { game.reset(); }
  TVXGameStats& Stats() { return *game->GetStats().GetStatsByIndex(2); }
  std::unique_ptr<CVXGameSingle> game;
};

TEST_F(UnitStatsTest, TheBestUnitIsTheHighestMilitaryOneOrAnyTakenOver) {
  struct TCase {
    const char* what;
    i32 level;
    const char* name;
    bool military, ownerChange;
    u32 highest;
    const char* best;
  };
  const TCase cases[] = {
      {"a military unit rises", 5, "Axeman", true, false, 5, "Axeman"},
      {"a lower one changes nothing", 3, "Slinger", true, false, 5, "Axeman"},
      {"an equal one changes nothing", 5, "Slinger", true, false, 5, "Axeman"},
      {"a higher unit of another kind changes nothing", 9, "Sheep", false, false, 5, "Axeman"},
      {"a higher unit taken over counts whatever its kind", 9, "Sheep", false, true, 9, "Sheep"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_UnitGame->NoteUnitLevel(2, c.level, c.name, c.military, c.ownerChange);
    EXPECT_EQ(Stats().highestLevel, c.highest);
    EXPECT_EQ(Stats().highestLevelUnit, c.best);
  }
  // A player out of play keeps nothing of it.
  g_UnitGame->NoteUnitLevel(4, 50, "Legionary", true, false);
  EXPECT_EQ(game->GetStats().GetStatsByIndex(4)->highestLevel, 0u);
}

TEST_F(UnitStatsTest, TheLargestArmyGrowsOnlyPastItsMark) {
  const bool steps[] = {true, true, true, false, true, false, false, true, true};
  const u32 largest[] = {1, 2, 3, 3, 3, 3, 3, 3, 3};
  for (size_t i = 0; i < std::size(steps); ++i) {
    g_UnitGame->NoteMilitaryUnit(2, steps[i]);
    EXPECT_EQ(Stats().unitsMax, largest[i]) << i;
  }
  EXPECT_EQ(Stats().unitsProduced, 6u);
  EXPECT_EQ(Stats().unitsLost, 3u);
}

// The adventure areas check the running game's own party list, and no
// party once the game is gone.
TEST_F(UnitStatsTest, AreasCheckTheRunningGamesParty) {
  game->GetParty().Add(7);
  const ObjList* party = g_AreaGame->GetParty();
  ASSERT_EQ(party, &game->GetParty());
  EXPECT_TRUE(party->handles.Holds(7));
  EXPECT_FALSE(g_AreaGame->RequestMapChange("next", "gate"));
  game.reset();
  EXPECT_EQ(g_AreaGame->GetParty(), nullptr);
}

}  // namespace
