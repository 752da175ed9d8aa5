#pragma once

#include <array>
#include <string>

#include "zovm/ui/CUIIniDialog.h"

class CWindow;
struct TVXGameStats;

// What the statistics screen reads of a game: the adventure flag, the
// players the game's settings mark as real, each player's name, colour and
// statistics record, and the game time. The running game's answers come from
// RunningGameStatistics(); tests give records of their own.
class IVXStatisticsGame {
 public:
  virtual ~IVXStatisticsGame() = default;
  virtual bool IsAdventure() = 0;
  // The settings' "real" flag of player 0..15.
  virtual bool IsReal(i32 player) = 0;
  virtual std::string PlayerName(i32 player) = 0;
  // 15-bit: three 5-bit channels, the lowest first.
  virtual i32 PlayerColour(i32 player) = 0;
  // The player's record whatever its status; null when there is none.
  virtual TVXGameStats* Record(i32 player) = 0;
  // The game time in ms.
  virtual u32 GameTime() = 0;
};

// The game g_Game and g_GameSettings describe (no player and no adventure
// without them).
IVXStatisticsGame& RunningGameStatistics();

// The layout file, the page and close buttons, the game time line and the
// title with its images.
inline constexpr char STATISTICS_FILE[] = "menuini/Statistics.ini";
inline constexpr u32 STATS_PAGE_RESOURCES = 4;
inline constexpr u32 STATS_PAGE_GOLD = 5;
inline constexpr u32 STATS_PAGE_UNITS = 6;
inline constexpr u32 STATS_PAGE_SCORES = 7;
inline constexpr u32 STATS_CLOSE = 8;
inline constexpr u32 STATS_GAME_TIME = 9;
inline constexpr u32 STATS_TITLE = 65663;
inline constexpr u32 STATS_TITLE_LEFT = 30190;
inline constexpr u32 STATS_TITLE_RIGHT = 30191;
// Column headers 1..3; the controls of row r start at 1024 + 16 r: its
// background, the name, three values, three percentages.
inline constexpr u32 STATS_HEADER_FIRST = 1;
inline constexpr u32 STATS_ROW_FIRST = 1024;
inline constexpr u32 STATS_ROW_STEP = 16;
inline constexpr i32 STATS_MAX_ROWS = 8;
inline constexpr i32 STATS_COLUMNS = 3;

// Cell colours (blue, green, red): the best value of a column and the others.
inline constexpr u8 STATS_BEST_COLOUR[3] = {0x00, 0xFF, 0xFF};
inline constexpr u8 STATS_PLAIN_COLOUR[3] = {0xFF, 0xFF, 0xFF};

// The hours, minutes and seconds of a game time as the time line shows them:
// two digits each, hours "00" under an hour and three digits from 100 hours.
struct TGameTimeParts {
  std::string hours, minutes, seconds;
};
TGameTimeParts SplitGameTime(u32 ms);

// A column's largest value compared as signed numbers from 0; 100 for 0.
i32 StatsColumnMaximum(const i32* values, i32 count);
// value * 100 / maximum, truncated (in 64 bits; a maximum of 0 gives 0).
i32 StatsPercentage(i32 value, i32 maximum);
// The player colour as the bytes of a row background, lowest channel first.
u32 StatsRowColour(i32 colour15);

// The screen that compares the listed players of the running game on four
// pages (resources spent, gold production, units, scores). It lists the
// first eight players whose settings mark them as real, floats centred over
// the game and shows the "Resources" page first. Pages are computed when
// their button is pressed.
class CVXUIStatistics : public CUIIniDialog {
 public:
  enum class EPage { Resources, GoldProduction, Units, Scores };

  CVXUIStatistics(CWindow* owner, IVXStatisticsGame& game);
  // Forgets g_StatisticsScreen when it is this screen.
  ~CVXUIStatistics() override;

  // Loads the layout, lists the players, hides the rows without one,
  // centres itself over the owner and shows the first page.
  void Build();
  i32 OnMessage(TMessage* msg) override;

  void ShowResources() { ShowPage(EPage::Resources); }
  void ShowGoldProduction() { ShowPage(EPage::GoldProduction); }
  void ShowUnits() { ShowPage(EPage::Units); }
  void ShowScores() { ShowPage(EPage::Scores); }
  void ShowPage(EPage page);
  void ShowGameTime();
  // Fills the value cell of row and column (0..2) with value and its
  // percentage cell with value * 100 / maximum; the best value is
  // highlighted.
  void SetCell(i32 row, i32 column, i32 value, i32 maximum);

  i32 PlayerCount() const { return playerCount; }
  i32 PlayerIndex(i32 row) const { return playerIndex[static_cast<std::size_t>(row)]; }
  EPage Page() const { return page; }

 private:
  IVXStatisticsGame& game;
  i32 playerCount = 0;
  std::array<i32, STATS_MAX_ROWS> playerIndex{};
  EPage page = EPage::Resources;
};

// The one open screen, null when none.
extern CVXUIStatistics* g_StatisticsScreen;

// ShowStatisticsScreen over a given desktop and game: nothing in an
// adventure; an open screen is shown again; else a new one, which is
// destroyed again at once when it lists no player. The open screen or null.
CVXUIStatistics* ShowStatisticsScreenOf(CWindow& desktop, IVXStatisticsGame& game);
