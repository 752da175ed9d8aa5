// What the running game makes of the buildings' and settlements' notices:
// gold and food used and refunded, gold per class, town hall gold and gold
// captured with a settlement, in the statistics of the players concerned.
#include <gtest/gtest.h>

#include <memory>

#include "game/buildings/BuildingGame.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameStats.h"

namespace {

class BuildingStatsTest : public ::testing::Test {
 public:
  void SetUp() override {
    game = std::make_unique<CVXGameSingle>();
    game->GetPlayer(2)->status = PLAYER_STATUS_PLAYING;
    game->GetPlayer(3)->status = PLAYER_STATUS_PLAYING;
  }
  void TearDown() override { game.reset(); }
  TVXGameStats& Of(i32 player) { return *game->GetStats().GetStatsByIndex(player); }
  std::unique_ptr<CVXGameSingle> game;
};

}  // namespace

TEST_F(BuildingStatsTest, RefundsNeverTakeMoreThanWasCounted) {
  g_BuildingGame->AddSpent(2, 100, 40);
  g_BuildingGame->RefundSpent(2, 30, 50);  // more food back than counted: food stays
  EXPECT_EQ(Of(2).goldSpent, 70u);
  EXPECT_EQ(Of(2).foodSpent, 40u);
  g_BuildingGame->AddClassGold(2, "Axeman", 60);
  g_BuildingGame->SubClassGold(2, "Axeman", 20);
  g_BuildingGame->SubClassGold(2, "Archer", 20);  // never bought: nothing made
  EXPECT_EQ(Of(2).classGold.at("Axeman"), 40u);
  EXPECT_EQ(Of(2).classGold.count("Archer"), 0u);
}

TEST_F(BuildingStatsTest, TownGoldAndCapturedGoldGoToTheirPlayers) {
  g_BuildingGame->AddGoldTownhall(2, 50);
  g_BuildingGame->AddGoldTownhall(2, 25);
  EXPECT_EQ(Of(2).goldTownhall, 75u);
  // Player 3 takes a town of player 2 holding 120 gold, then player 2 takes it back with 30.
  g_BuildingGame->MoveGoldCaptured(2, 3, 120);
  g_BuildingGame->MoveGoldCaptured(3, 2, 30);
  EXPECT_EQ(Of(2).goldCaptured, -90);
  EXPECT_EQ(Of(3).goldCaptured, 90);
  // A settlement without an owner on one side moves nothing for that side.
  g_BuildingGame->MoveGoldCaptured(16, 3, 10);
  EXPECT_EQ(Of(3).goldCaptured, 100);
  // A player out of play keeps nothing.
  g_BuildingGame->AddGoldTownhall(5, 50);
  EXPECT_EQ(Of(5).goldTownhall, 0u);
}
