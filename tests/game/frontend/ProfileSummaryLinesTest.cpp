// The summary lines of a profile as the main menu shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/ProfileSummaryLines.h"
#include "game/modes/PlayerProfile.h"

namespace {

TEST(ProfileSummaryLines, NoGamesAndMany) {
  TVXProfile fresh("Ann", "profiles/Ann");
  // With no nation (-1) and no games played, the percentages of 100 must not appear in any line.
  fresh.summary.favoriteNation = -1;
  fresh.summary.favoriteNationPercent = 100;
  fresh.summary.singleWinPercent = 100;
  fresh.summary.multiWinPercent = 100;
  const std::vector<std::string> none = {
      "Rank:  (military rating 0)",
      "Single player games: 0",
      "Multiplayer games: 0",
      "Game time: 0 hours",
      "Favorite nation: unknown",
      "Favorite unit: unknown",
      "Resources spent: 0 gold, 0 food",
      "Units eliminated: 0",
      "Units lost: 0",
      "Health spent for rituals: 0",
      "Most experienced unit: Unknown",
      "Maximum number of units: 0",
  };
  EXPECT_EQ(ProfileSummaryLines(fresh), none);

  TVXProfile played("Bob", "profiles/Bob");
  TVXProfileSummary& s = played.summary;
  s.rankName = "Centurion";
  s.singleGames = 3;
  s.singleWinPercent = 66;
  // A win rate of 0 is still printed, because one game was played; the count of games decides, not
  // the percentage.
  s.multiGames = 1;
  s.multiWinPercent = 0;
  // The sum is divided by all games, single and multiplayer: 603 / (3 + 1) = 150.75, shown as 150.
  s.ratingSum = 603;                       // 150 a game
  // The duration is in milliseconds, 3600000 to the hour, so the 5 left over must vanish.
  s.totalDuration = 125ull * 3600000 + 5;  // whole hours only
  s.favoriteNation = 3;
  s.favoriteNationPercent = 75;
  s.totalGold = 5000000000ull;  // beyond 32 bits
  s.totalFood = 20;
  s.totalKilled = 7;
  s.totalLost = 8;
  s.totalHealthSacrificed = 9;
  s.bestUnit = "Knight";
  // The level is shown only beside a known unit; the fresh profile's line ends at "Unknown".
  s.highestLevel = 4;
  s.maxUnits = 31;
  played.favoriteUnitName = "Archer";
  played.favoriteUnitGold = 10;
  const std::vector<std::string> many = {
      "Rank: Centurion (military rating 150)",
      "Single player games: 3 (66% won)",
      "Multiplayer games: 1 (0% won)",
      "Game time: 125 hours",
      "Favorite nation: Iberian (75%)",
      "Favorite unit: Archer",
      "Resources spent: 5000000000 gold, 20 food",
      "Units eliminated: 7",
      "Units lost: 8",
      "Health spent for rituals: 9",
      "Most experienced unit: Knight (Level 4)",
      "Maximum number of units: 31",
  };
  // Compares the whole list, so the order and number of the lines are checked along with their
  // wording.
  EXPECT_EQ(ProfileSummaryLines(played), many);
}

}  // namespace
