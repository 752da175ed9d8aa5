// The team status's score table on the harness game: the score mode's keys,
// when the table shows, its rows (each player's and team's score of the
// mode, a lost player marked) and where its numbers stand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/modes/GameScores.h"
#include "game/modes/TVXGameStats.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/harness/GameHarness.h"

namespace {

enum class EScoreKey { Next, Prev, StatusOnly };

TEST(ScoreTableModes, KeysStepThroughTheModes) {
  struct Case {
    const char* what;
    i32 mode, statusOnly;
    std::vector<EScoreKey> keys;
    std::vector<i32> modes;  // after each key
    bool shownAtEnd;
  };
  const Case cases[] = {
      {"backwards from 0", 0, 0, {EScoreKey::Prev, EScoreKey::Prev, EScoreKey::Prev, EScoreKey::Prev}, {4, 3, 2, 1}, true},
      {"forwards past 4", 3, 0, {EScoreKey::Next, EScoreKey::Next}, {4, 0}, false},
      {"status only toggles 0 and 1", 0, 1, {EScoreKey::Next, EScoreKey::Next, EScoreKey::Prev}, {1, 0, 1}, false},
      {"status only from 3", 3, 1, {EScoreKey::Prev}, {0}, false},
      {"status only switched off", 2, 1, {EScoreKey::StatusOnly}, {2}, true},
      {"status only switched on", 2, 0, {EScoreKey::StatusOnly}, {2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXTeamStatus status;
    status.CreateScoreTable(nullptr);
    status.scoreMode = c.mode;
    status.statusOnly = c.statusOnly;
    for (std::size_t n = 0; n < c.keys.size(); ++n) {
      switch (c.keys[n]) {
        case EScoreKey::Next: status.NextScoreMode(); break;
        case EScoreKey::Prev: status.PrevScoreMode(); break;
        case EScoreKey::StatusOnly: status.ToggleStatusOnly(); break;
      }
      EXPECT_EQ(status.scoreMode, c.modes[n]) << "key " << n;
    }
    EXPECT_EQ(status.ScoreTableShown(), c.shownAtEnd);
    ASSERT_NE(status.GetScoreTable(), nullptr);
    EXPECT_EQ(status.GetScoreTable()->IsHidden(), !c.shownAtEnd);
  }
}

TEST(ScoreTableModes, TitlesAndColumns) {
  EXPECT_EQ(ScoreModeTitle(0), nullptr);
  EXPECT_STREQ(ScoreModeTitle(1), "Military score");
  EXPECT_STREQ(ScoreModeTitle(2), "Power score");
  EXPECT_STREQ(ScoreModeTitle(3), "Development score");
  EXPECT_STREQ(ScoreModeTitle(4), "Overall score");
  EXPECT_EQ(ScoreModeTitle(5), nullptr);

  // Seven pixels a character: the own scores with their slash end where the
  // widest team score begins; team scores end at 360.
  std::vector<TScoreRow> rows(3);
  rows[0].own = 5, rows[0].team = 30;
  rows[1].own = 120, rows[1].team = 7;
  rows[2].own = -4, rows[2].team = 1000;
  const TScoreColumns columns =
      ScoreColumns(rows, [](const char* text) { return static_cast<i32>(std::string(text).size()) * 7; });
  ASSERT_EQ(columns.ownX.size(), 3u);
  EXPECT_EQ(columns.ownX[0], 360 - 7 - 7 - 28);
  EXPECT_EQ(columns.ownX[1], 360 - 21 - 7 - 28);
  EXPECT_EQ(columns.ownX[2], 360 - 14 - 7 - 28);
  EXPECT_EQ(columns.teamX[0], 360 - 14);
  EXPECT_EQ(columns.teamX[1], 360 - 7);
  EXPECT_EQ(columns.teamX[2], 360 - 28);
}

class ScoreTableHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(harness.Start(), nullptr); }
  CGameHarness harness;
};

TEST_F(ScoreTableHarnessTest, RowsHoldEachPlayersAndTeamsScoreOfTheMode) {
  CVXBasicGame& game = harness.Game();
  std::vector<i32> inGame;
  for (i32 n = 0; n < 8; ++n) {
    if (game.GetPlayer(static_cast<u32>(n))->status != PLAYER_STATUS_NONE) inGame.push_back(n);
  }
  ASSERT_GE(inGame.size(), 2u);
  EXPECT_EQ(ScoreTableRowCount(), static_cast<i32>(inGame.size()));
  // Some counters, so that the scores differ; the last player lost.
  TVXGameStats& first = *game.GetStats().GetStatsByIndex(inGame[0]);
  first.damageInflicted = 4000;
  first.goldSpent = 2600;
  CVXPlayer& loser = *game.GetPlayer(static_cast<u32>(inGame.back()));
  loser.status = PLAYER_STATUS_LOST;

  EXPECT_TRUE(CollectScoreRows(0).empty());
  for (i32 mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(ScoreModeTitle(mode));
    const std::vector<TScoreRow> rows = CollectScoreRows(mode);
    ASSERT_EQ(rows.size(), inGame.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const i32 player = inGame[k];
      TVXGameStats& record = *game.GetStats().GetStatsByIndex(player);
      const CVXPlayer& owner = *game.GetPlayer(static_cast<u32>(player));
      EXPECT_EQ(rows[k].player, player);
      EXPECT_EQ(rows[k].name, owner.playername);
      EXPECT_EQ(rows[k].colour, owner.color);
      EXPECT_EQ(rows[k].lost, player == inGame.back());
      const i32 own = mode == 1   ? static_cast<i32>(record.CalcMilitaryScore())
                      : mode == 2 ? record.CalcPowerScore()
                      : mode == 3 ? static_cast<i32>(record.CalcAchievementsScore())
                                  : record.CalcOverallScore();
      const u32 team = mode == 1   ? CalcTeamMilitaryScore(player)
                       : mode == 2 ? CalcTeamPowerScore(player)
                       : mode == 3 ? CalcTeamAchievementsScore(player)
                                   : CalcTeamOverallScore(player);
      EXPECT_EQ(rows[k].own, own);
      EXPECT_EQ(rows[k].team, static_cast<i32>(team));
    }
  }
  // The first player's own scores from its counters.
  EXPECT_EQ(CollectScoreRows(1)[0].own, (4000 + 1000) * 100 / 10000);
  EXPECT_EQ(CollectScoreRows(3)[0].own, 2600 / 500);
}

TEST_F(ScoreTableHarnessTest, AnAdventureShowsNoTable) {
  CVXTeamStatus status;
  status.CreateScoreTable(nullptr);
  status.NextScoreMode();
  EXPECT_TRUE(status.ScoreTableShown());
  harness.Game().gameData.adventure = 1;
  status.Refresh();
  EXPECT_FALSE(status.ScoreTableShown());
  EXPECT_TRUE(status.GetScoreTable()->IsHidden());
  EXPECT_EQ(status.GetScoreTable()->GetRect(), (TRect{0, 0, 0, 0}));
  harness.Game().gameData.adventure = 0;
}

}  // namespace
