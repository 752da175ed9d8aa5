// The statistics screen on a headless desktop with the real template: which
// players it lists, when it opens, shows again and goes, and what each page
// shows of a fixture of records (values, percentages, the best of a column,
// hidden columns, row colours, the game time line).

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frontend/CVXUIStatistics.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/modes/TVXGameStats.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUITextW.h"

namespace {

// A game of records made by the test.
class CFixtureStatsGame final : public IVXStatisticsGame {
 public:
  // Each record's player id equals its index, while the names count from one, so player 0 is
  // "Player 1" and player 15 is "Player 16". Everybody starts out not real.
  CFixtureStatsGame() {
    for (i32 n = 0; n < 16; ++n) {
      names[static_cast<std::size_t>(n)] = "Player " + std::to_string(n + 1);
      records[static_cast<std::size_t>(n)].playerId = n;
    }
  }
  bool IsAdventure() override { return adventure; }
  // The index goes straight into a 16-element array without a check here and in the other
  // accessors, so callers must stay within 0..15.
  bool IsReal(i32 player) override { return real[static_cast<std::size_t>(player)]; }
  std::string PlayerName(i32 player) override { return names[static_cast<std::size_t>(player)]; }
  i32 PlayerColour(i32 player) override { return colours[static_cast<std::size_t>(player)]; }
  // Hands out a pointer into the fixture itself, so a test can change a record while the screen is
  // open.
  TVXGameStats* Record(i32 player) override { return &records[static_cast<std::size_t>(player)]; }
  u32 GameTime() override { return time; }

  // Only adds players to the real ones. A test that needs a smaller set has to clear the array
  // first.
  void MakeReal(std::initializer_list<i32> players) {
    for (const i32 p : players) real[static_cast<std::size_t>(p)] = true;
  }

  bool adventure = false;
  std::array<bool, 16> real{};
  std::array<std::string, 16> names;
  std::array<i32, 16> colours{};
  std::array<TVXGameStats, 16> records;
  u32 time = 0;
};

// Each row owns a block of control ids. Within it the tests use offset 0 for the background, 1 for
// the name, 2 to 4 for the values of the three columns and 5 to 7 for their percentages.
u32 StatsRowId(i32 row, u32 offset) { return STATS_ROW_FIRST + STATS_ROW_STEP * static_cast<u32>(row) + offset; }

// A control that does not exist counts as not shown, so a false result does not prove that the
// control is there and hidden.
bool StatsShown(CUIDialog& dialog, u32 id) {
  const CWindow* control = dialog.FindChild(id);
  return control && control->HasStyle(WS_VISIBLE);
}

// Compares all three colour channels with the colour for the best of a column. A missing control
// counts as not highlighted.
bool StatsHighlighted(CUIDialog& dialog, u32 id) {
  const auto* text = static_cast<CUITextW*>(dialog.GetControl(id, CUITextW::CLASS_ID));
  return text && std::equal(STATS_BEST_COLOUR, STATS_BEST_COLOUR + 3, text->GetTextColour());
}

// Counts direct children only. The tests compare the desktop's count before and after to see that
// a closed screen really left it.
u32 StatsChildren(const CWindow& window) {
  u32 count = 0;
  for (const CWindow* child = window.GetFirstChild(); child; child = child->GetNextSibling()) ++count;
  return count;
}

class StatisticsScreenTest : public MenuPageTest {
 protected:
  // The screen hangs on the desktop and is not owned by the fixture, so it is closed while the
  // resource and text caches still exist; the base class takes those down. Closing is harmless
  // when the test already closed it.
  void TearDown() override {
    CloseStatisticsScreen();
    MenuPageTest::TearDown();
  }
  CVXUIStatistics* Show() { return ShowStatisticsScreenOf(*desk.desktop, game); }
  // Presses a button of the open screen.
  void Press(u32 id) { (void)g_StatisticsScreen->SendMessage(g_StatisticsScreen, UIM_COMMAND, id, 0, 0); }

  // The open screen reads from this object, which outlives it because TearDown closes the screen
  // before the members are destroyed.
  CFixtureStatsGame game;
};

// Parts are cut off, not rounded (999 ms is still second 00), and padded to two digits. Hours
// neither wrap nor get clipped at 99: the largest u32, 4294967295 ms, is 1193 hours with 167295 ms
// left, which gives 2 minutes and 47 seconds.
TEST(StatisticsFormats, GameTimeParts) {
  struct Case {
    u32 ms;
    const char *hours, *minutes, *seconds;
  };
  const Case cases[] = {
      {0, "00", "00", "00"},
      {999, "00", "00", "00"},
      {59 * 60000 + 59 * 1000, "00", "59", "59"},
      {3600000 + 2 * 60000 + 3 * 1000, "01", "02", "03"},
      {99u * 3600000 + 5000, "99", "00", "05"},
      {100u * 3600000, "100", "00", "00"},
      {125u * 3600000 + 61 * 1000, "125", "01", "01"},
      {0xFFFFFFFFu, "1193", "02", "47"},
  };
  for (const Case& c : cases) {
    const TGameTimeParts parts = SplitGameTime(c.ms);
    EXPECT_EQ(parts.hours, c.hours) << c.ms;
    EXPECT_EQ(parts.minutes, c.minutes) << c.ms;
    EXPECT_EQ(parts.seconds, c.seconds) << c.ms;
  }
}

TEST(StatisticsFormats, ColumnMaximaPercentagesAndRowColours) {
  const i32 zeros[] = {0, 0, 0};
  const i32 negatives[] = {-5, -1};
  const i32 mixed[] = {200, -50, 100, 200};
  // A column without a positive value gets 100 as its maximum, which keeps the later division away
  // from zero. An empty column, with count 0, gets the same.
  EXPECT_EQ(StatsColumnMaximum(zeros, 3), 100);
  EXPECT_EQ(StatsColumnMaximum(negatives, 2), 100);
  EXPECT_EQ(StatsColumnMaximum(mixed, 4), 200);
  EXPECT_EQ(StatsColumnMaximum(mixed, 0), 100);

  // The share is value * 100 / maximum with the fraction dropped: -50 * 100 / 200 = -25, and 200 /
  // 3 = 66.
  EXPECT_EQ(StatsPercentage(-50, 200), -25);
  EXPECT_EQ(StatsPercentage(2, 3), 66);
  // A large counter read as a signed number keeps its share in 64 bits.
  EXPECT_EQ(StatsPercentage(2000000000, 2000000000), 100);
  EXPECT_EQ(StatsPercentage(1000000000, 2000000000), 50);

  // Lowest channel first, each 0..31 spread over 0..255.
  EXPECT_EQ(StatsRowColour(0x7FFF), 0xFFFFFFu);
  // The lowest five bits land in the lowest byte of the result and bits 10 to 14 in the third
  // byte.
  EXPECT_EQ(StatsRowColour(31), 0x0000FFu);
  EXPECT_EQ(StatsRowColour(31 << 10), 0xFF0000u);
  // A middle value shows the rounding: 16 * 255 / 31 is 131.6, cut to 131, which is 0x83.
  EXPECT_EQ(StatsRowColour(16 << 5), 0x008300u);
  EXPECT_EQ(StatsRowColour(0), 0u);
}

TEST_F(StatisticsScreenTest, ListsTheFirstEightRealPlayersOrNone) {
  struct Case {
    const char* what;
    std::vector<i32> real;
    std::vector<i32> listed;
  };
  const Case cases[] = {
      {"nobody real", {}, {}},
      {"three scattered", {1, 5, 15}, {1, 5, 15}},
      {"nine players", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the last eight of sixteen", {8, 9, 10, 11, 12, 13, 14, 15}, {8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one game, so the players of the case before must be cleared.
    game.real = {};
    for (const i32 p : c.real) game.real[static_cast<std::size_t>(p)] = true;
    // Taken before the screen opens, so that both the refused and the closed screen can be shown
    // to leave no window behind.
    const u32 windowsBefore = StatsChildren(*desk.desktop);
    CVXUIStatistics* screen = Show();
    if (c.listed.empty()) {
      // A screen without players is destroyed at once.
      EXPECT_EQ(screen, nullptr);
      EXPECT_EQ(g_StatisticsScreen, nullptr);
      EXPECT_EQ(StatsChildren(*desk.desktop), windowsBefore);
      continue;
    }
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->PlayerCount(), static_cast<i32>(c.listed.size()));
    for (i32 row = 0; row < STATS_MAX_ROWS; ++row) {
      // Rows are filled from the top without gaps: players 1, 5 and 15 take rows 0, 1 and 2, and
      // the controls of the remaining rows must be hidden.
      const bool used = row < screen->PlayerCount();
      if (used) {
        EXPECT_EQ(screen->PlayerIndex(row), c.listed[static_cast<std::size_t>(row)]);
        EXPECT_EQ(ControlText(*screen, StatsRowId(row, 1)),
                  "Player " + std::to_string(c.listed[static_cast<std::size_t>(row)] + 1));
      }
      for (u32 offset = 0; offset < 8; ++offset) {
        if (offset == 4 || offset == 7) continue;  // column 3 is hidden on the first page
        EXPECT_EQ(StatsShown(*screen, StatsRowId(row, offset)), used) << "row " << row << " control " << offset;
      }
    }
    CloseStatisticsScreen();
    EXPECT_EQ(g_StatisticsScreen, nullptr);
    EXPECT_EQ(StatsChildren(*desk.desktop), windowsBefore);
  }
}

TEST_F(StatisticsScreenTest, OpensCentredOnceAndGoesByItsButtonOrTheGame) {
  // Real players are set up first, so the null result below can only come from the adventure flag
  // and not from an empty list.
  game.MakeReal({0, 1});
  // An adventure shows nothing.
  game.adventure = true;
  EXPECT_EQ(Show(), nullptr);
  EXPECT_EQ(g_StatisticsScreen, nullptr);
  game.adventure = false;

  CVXUIStatistics* screen = Show();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(g_StatisticsScreen, screen);
  TWinRect r;
  screen->GetRect(&r);
  EXPECT_GT(r.Width(), 100);
  // The right and bottom edges belong to the rectangle. On a desktop spanning 0..1023 a centred
  // one therefore has left + right = 1023.
  EXPECT_EQ(r.left + r.right + 1, 1024) << "centred across";
  EXPECT_EQ(r.top + r.bottom + 1, 768) << "centred down";

  // Shown again: the same screen, visible again, still on its page.
  Press(STATS_PAGE_UNITS);
  // Hides the screen without closing it, so the next Show has to make the existing one visible.
  screen->ModifyStyle(0, WS_VISIBLE, 1);
  EXPECT_EQ(Show(), screen);
  EXPECT_TRUE(screen->HasStyle(WS_VISIBLE));
  EXPECT_EQ(screen->Page(), CVXUIStatistics::EPage::Units);

  // Counted with the screen open, so one less after closing means that exactly one window went.
  // The count still holds for the second opening below.
  const u32 windows = StatsChildren(*desk.desktop);
  Press(STATS_CLOSE);
  EXPECT_EQ(g_StatisticsScreen, nullptr);
  EXPECT_EQ(StatsChildren(*desk.desktop), windows - 1);

  // The game's interface going closes an open screen; nothing when none is.
  ASSERT_NE(Show(), nullptr);
  CloseStatisticsScreen();
  EXPECT_EQ(g_StatisticsScreen, nullptr);
  EXPECT_EQ(StatsChildren(*desk.desktop), windows - 1);
  CloseStatisticsScreen();
}

TEST_F(StatisticsScreenTest, EachPageShowsItsColumnsOfTheRecords) {
  // Player 1 is left out so that row and player numbers differ: rows 0, 1 and 2 show players 0, 2
  // and 3. A mix-up of the two would show in the cells.
  game.MakeReal({0, 2, 3});
  game.colours[0] = 31 << 10;
  game.colours[2] = 31 << 5;
  game.colours[3] = 31;
  TVXGameStats& a = game.records[0];
  TVXGameStats& b = game.records[2];
  TVXGameStats& c = game.records[3];
  a.goldSpent = 1500, b.goldSpent = 3000, c.goldSpent = 0;
  // Two players tie at the maximum of 40, and both are expected to be highlighted with 100%.
  a.foodSpent = 40, b.foodSpent = 40, c.foodSpent = 10;
  // A column of zeros falls back to the maximum of 100, so every share is 0% and nobody is
  // highlighted as best.
  a.goldTownhall = 0, b.goldTownhall = 0, c.goldTownhall = 0;
  a.goldOutpost = 7, b.goldOutpost = 3, c.goldOutpost = 7;
  // The maximum is 200, so the negative value gives -50 * 100 / 200 = -25%.
  a.goldCaptured = 200, b.goldCaptured = -50, c.goldCaptured = 100;
  a.unitsKilled = 9, b.unitsKilled = 3, c.unitsKilled = 0;
  a.unitsLost = 2, b.unitsLost = 5, c.unitsLost = 1;
  a.unitsMax = 12, b.unitsMax = 12, c.unitsMax = 4;
  // Scores: nobody plays, so each power score is the stored one. a: military
  // (500 + 1000) * 100 / (0 + 10000) = 15, overall 15 * 200 / 100 + 3 = 33;
  // b: military 10, overall 10 * -40 / 100 + 6 = 2; c: 10, 0.
  a.damageInflicted = 500;
  a.powerScore = 200;
  b.powerScore = -40;
  c.powerScore = 0;

  // One expected cell: the value's text, its percentage of the column maximum, and whether both
  // are drawn in the best colour.
  struct Cell {
    const char* value;
    const char* share;
    bool best;
  };
  struct Case {
    CVXUIStatistics::EPage page;
    u32 button;
    const char* title;
    const char* headers[3];
    Cell cells[3][3];  // [row][column]; a null value: the column is hidden
  };
  const Case cases[] = {
      {CVXUIStatistics::EPage::Resources,
       STATS_PAGE_RESOURCES,
       "Resources",
       {"Gold spent", "Food spent", nullptr},
       {{{"1500", "(50%)", false}, {"40", "(100%)", true}, {nullptr, nullptr, false}},
        {{"3000", "(100%)", true}, {"40", "(100%)", true}, {nullptr, nullptr, false}},
        {{"0", "(0%)", false}, {"10", "(25%)", false}, {nullptr, nullptr, false}}}},
      {CVXUIStatistics::EPage::GoldProduction,
       STATS_PAGE_GOLD,
       "Gold production",
       {"From taxes", "Other", "Captured"},
       {{{"0", "(0%)", false}, {"7", "(100%)", true}, {"200", "(100%)", true}},
        {{"0", "(0%)", false}, {"3", "(42%)", false}, {"-50", "(-25%)", false}},
        {{"0", "(0%)", false}, {"7", "(100%)", true}, {"100", "(50%)", false}}}},
      {CVXUIStatistics::EPage::Units,
       STATS_PAGE_UNITS,
       "Units",
       {"Killed", "Lost", "Maximum"},
       {{{"9", "(100%)", true}, {"2", "(40%)", false}, {"12", "(100%)", true}},
        {{"3", "(33%)", false}, {"5", "(100%)", true}, {"12", "(100%)", true}},
        {{"0", "(0%)", false}, {"1", "(20%)", false}, {"4", "(33%)", false}}}},
      {CVXUIStatistics::EPage::Scores,
       STATS_PAGE_SCORES,
       "Scores",
       {"Military", "Development", "Overall"},
       {{{"15", "(100%)", true}, {"3", "(50%)", false}, {"33", "(100%)", true}},
        {{"10", "(66%)", false}, {"6", "(100%)", true}, {"2", "(6%)", false}},
        {{"10", "(66%)", false}, {"0", "(0%)", false}, {"0", "(0%)", false}}}},
  };

  game.time = 3600000 + 2 * 60000 + 3 * 1000;
  CVXUIStatistics* screen = Show();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->Page(), CVXUIStatistics::EPage::Resources);
  EXPECT_EQ(ControlText(*screen, STATS_GAME_TIME), "Game time: 01:02:03");
  // Shown from the last page back to the first, so that each page must
  // show again what the one before hid.
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
    const Case& k = *it;
    SCOPED_TRACE(k.title);
    // The screen opened on Resources with column 3 hidden, so the first press, for Scores, must
    // bring that column back, and the last one must hide it again.
    Press(k.button);
    EXPECT_EQ(screen->Page(), k.page);
    EXPECT_EQ(ControlText(*screen, STATS_TITLE), k.title);
    for (u32 column = 0; column < 3; ++column) {
      const u32 header = STATS_HEADER_FIRST + column;
      EXPECT_EQ(StatsShown(*screen, header), k.headers[column] != nullptr);
      if (k.headers[column]) {
        EXPECT_EQ(ControlText(*screen, header), k.headers[column]);
      }
    }
    for (i32 row = 0; row < 3; ++row) {
      for (u32 column = 0; column < 3; ++column) {
        const Cell& cell = k.cells[row][column];
        const u32 valueId = StatsRowId(row, 2 + column);
        const u32 shareId = StatsRowId(row, 5 + column);
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column + 1));
        EXPECT_EQ(StatsShown(*screen, valueId), cell.value != nullptr);
        EXPECT_EQ(StatsShown(*screen, shareId), cell.value != nullptr);
        // In a hidden column only the visibility matters; its text and colour are not compared.
        if (!cell.value) continue;
        EXPECT_EQ(ControlText(*screen, valueId), cell.value);
        EXPECT_EQ(ControlText(*screen, shareId), cell.share);
        EXPECT_EQ(StatsHighlighted(*screen, valueId), cell.best);
        EXPECT_EQ(StatsHighlighted(*screen, shareId), cell.best);
      }
    }
  }
  // The rows in the players' colours.
  const u32 expected[] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
  for (i32 row = 0; row < 3; ++row) {
    auto* background = static_cast<CUIBkgnd*>(screen->GetControl(StatsRowId(row, 0), CUIBkgnd::CLASS_ID));
    ASSERT_NE(background, nullptr);
    u32 fill = 0;
    ASSERT_TRUE(background->GetFill(&fill));
    EXPECT_EQ(fill, expected[row]);
  }
  // A page computes its values when it is pressed, not before.
  a.goldSpent = 6000;
  EXPECT_EQ(ControlText(*screen, StatsRowId(0, 2)), "1500");
  // The time line is renewed by the same press, here with hours of three digits.
  game.time = 125u * 3600000;
  Press(STATS_PAGE_RESOURCES);
  EXPECT_EQ(ControlText(*screen, StatsRowId(0, 2)), "6000");
  EXPECT_TRUE(StatsHighlighted(*screen, StatsRowId(0, 2)));
  EXPECT_EQ(ControlText(*screen, STATS_GAME_TIME), "Game time: 125:00:00");
}

}  // namespace
