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
#include "engine/render/CVXVisibleManager.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/harness/GameHarness.h"
#include "zovm/gfx/CDC.h"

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

// Four players in a 1024 x 768 view with the fixed font (lines 10 high):
// the table is five lines and 10 pixels high over the view's bottom, the
// lost player struck through; the status lines start at the left edge of a
// view narrower than 300 pixels.
TEST_F(ScoreTableHarnessTest, FourPlayersTableStruckLoserAndANarrowView) {
  CVXBasicGame& game = harness.Game();
  for (u32 n = 0; n < 8; ++n) game.GetPlayer(n)->status = n < 4 ? PLAYER_STATUS_PLAYING : PLAYER_STATUS_NONE;
  game.GetPlayer(2)->status = PLAYER_STATUS_LOST;
  auto manager = std::make_unique<CVXVisibleManager>();
  manager->SetScrollBounds({0, 0, 8191, 8191});
  manager->SetViewRect({0, 0, 1023, 767});
  render_test::CFixedFont font;
  CVXTeamStatus status;
  status.CreateScoreTable(&font);
  status.scoreMode = 1;
  status.Refresh(false);
  const CVXScoreVisible& table = *status.GetScoreTable();
  ASSERT_FALSE(table.IsHidden());
  const i32 h = table.LineHeight();
  EXPECT_EQ(h, 10);
  EXPECT_EQ(table.Rows(), 4);
  EXPECT_EQ(table.GetRect(), (TRect{1023 - 359, 767 - (5 * h + 10), 1023, 767 + 10}));

  auto bitmap = render_test::MakeBitmap(1024, 800, PIXEL_555);
  CMemoryDC surface(bitmap.get());
  surface.FillRect({0, 0, 1023, 799}, 0x1111);
  status.GetScoreTable()->DrawAt(surface, {0, 0});
  auto pixel = [&](i32 x, i32 y) { return surface.GetPixel(static_cast<i16>(x), static_cast<i16>(y)); };
  const i32 left = 1023 - 359, top = 767 - (5 * h + 10);
  // Player 2 is row 3: a white line with black ones above and below
  // through the name and from the own score to the table's right edge.
  for (const i32 x : {left + h + 5, left + 358}) {
    const i32 middle = top + 3 * h + h / 2;
    EXPECT_EQ(pixel(x, middle), 0x7FFFu) << x;
    EXPECT_EQ(pixel(x, middle - 1), 0u) << x;
    EXPECT_EQ(pixel(x, middle + 1), 0u) << x;
    EXPECT_NE(pixel(left + 358, top + 2 * h + h / 2), 0x7FFFu) << "row 2 is not struck";
  }

  // A view 200 wide: the status lines start at its left edge.
  manager->SetViewRect({50, 0, 249, 599});
  status.Refresh(false);
  const TRect narrow = manager->GetViewRect();
  ASSERT_LT(narrow.right - narrow.left + 1, 300);
  EXPECT_EQ(status.GetStatusLines()->GetRect().left, narrow.left);
  EXPECT_EQ(status.GetStatusLines()->GetRect().right, narrow.right - 1);
}

}  // namespace
