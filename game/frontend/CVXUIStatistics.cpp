/*
 * Fills a statistics dialog that compares up to eight players of a game, one table page at a time.
 * Showing the screen creates one dialog, records it in g_StatisticsScreen and builds it, which
 * fixes the list of players before the first page is drawn. Each page button leads through
 * OnMessage to ShowPage, which picks a row of STATS_PAGES, reads the players' records through the
 * game interface, finds each column's maximum and writes the cells with their percentages. The
 * interface is held by reference, so the game object must outlive the screen.
 */
#include "game/frontend/CVXUIStatistics.h"

#include <cstdio>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/Colours.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXGameStats.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWindow.h"

CVXUIStatistics* g_StatisticsScreen = nullptr;

namespace {

// One page: its title, the three column headers (null: the column is
// hidden) and where each column's values come from.
using TStatsValue = i32 (*)(TVXGameStats&);
// A null header hides only the column's heading and a null value source only its cells, so a
// column that is to vanish needs both null.
struct TStatsPage {
  const char* title;
  const char* headers[STATS_COLUMNS];
  TStatsValue values[STATS_COLUMNS];
};

// A count above 2147483647 turns negative here, 4294967295 becoming -1, and so can't become a
// column's maximum.
i32 AsSigned(u32 value) { return static_cast<i32>(value); }

// ShowPage indexes this table with the EPage value, so the entries must keep the order of that
// enumeration.
const TStatsPage STATS_PAGES[] = {
    {"Resources",
     {"Gold spent", "Food spent", nullptr},
     {[](TVXGameStats& r) { return AsSigned(r.goldSpent); }, [](TVXGameStats& r) { return AsSigned(r.foodSpent); },
      nullptr}},
    {"Gold production",
     {"From taxes", "Other", "Captured"},
     {[](TVXGameStats& r) { return AsSigned(r.goldTownhall); },
      [](TVXGameStats& r) { return AsSigned(r.goldOutpost); }, [](TVXGameStats& r) { return r.goldCaptured; }}},
    {"Units",
     {"Killed", "Lost", "Maximum"},
     {[](TVXGameStats& r) { return AsSigned(r.unitsKilled); }, [](TVXGameStats& r) { return AsSigned(r.unitsLost); },
      [](TVXGameStats& r) { return AsSigned(r.unitsMax); }}},
    {"Scores",
     {"Military", "Development", "Overall"},
     {[](TVXGameStats& r) { return AsSigned(r.CalcMilitaryScore()); },
      [](TVXGameStats& r) { return AsSigned(r.CalcAchievementsScore()); },
      [](TVXGameStats& r) { return r.CalcOverallScore(); }}},
};

// Without a translation table the key itself is shown, so the keys are readable English.
const char* StatsTranslate(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key) : key;
}

// Offset 0 is the background, 1 the name, 2 to 4 the values and 5 to 7 the percentages. The first
// value of row 2 is 1024 + 32 + 2 = 1058.
u32 RowControl(i32 row, u32 offset) {
  return STATS_ROW_FIRST + STATS_ROW_STEP * static_cast<u32>(row) + offset;
}

void ShowControl(CUIDialog& dialog, u32 id, bool shown) {
  if (CWindow* control = dialog.FindChild(id)) control->ModifyStyle(shown ? WS_VISIBLE : 0, shown ? 0 : WS_VISIBLE, 1);
}

CUITextW* TextControl(CUIDialog& dialog, u32 id) {
  return static_cast<CUITextW*>(dialog.GetControl(id, CUITextW::CLASS_ID));
}

void SetText(CUIDialog& dialog, u32 id, const char* text) {
  if (CUITextW* control = TextControl(dialog, id)) (void)control->SetText(text, 1);
}

// The running game as the screen reads it.
class CRunningGameStatistics final : public IVXStatisticsGame {
 public:
  bool IsAdventure() override { return g_Game && g_Game->gameData.adventure != 0; }
  bool IsReal(i32 player) override {
    // The range is tested before playerdata is indexed.
    return g_Game && g_GameSettings && player >= 0 && player < PLAYER_SLOT_COUNT &&
           g_GameSettings->playerdata[player].real != 0;
  }
  std::string PlayerName(i32 player) override {
    const CVXPlayer* record = g_Game ? g_Game->GetPlayer(static_cast<u32>(player)) : nullptr;
    return record ? record->playername : std::string();
  }
  i32 PlayerColour(i32 player) override {
    const CVXPlayer* record = g_Game ? g_Game->GetPlayer(static_cast<u32>(player)) : nullptr;
    return record ? record->color : 0;
  }
  TVXGameStats* Record(i32 player) override { return g_Game ? g_Game->GetStats().GetStatsByIndex(player) : nullptr; }
  u32 GameTime() override { return g_Game ? g_Game->GetGameTimeNow() : 0; }
};

}  // namespace

// The object holds no state and looks at the globals on every call, so a single instance serves
// whichever game is running.
IVXStatisticsGame& RunningGameStatistics() {
  static CRunningGameStatistics running;
  return running;
}

// Minutes and seconds are remainders while hours run on without wrapping into days: 363723000 ms
// gives "101", "02" and "03".
TGameTimeParts SplitGameTime(u32 ms) {
  char buffer[16];
  TGameTimeParts parts;
  std::snprintf(buffer, sizeof buffer, "%02u", ms / 1000 % 60);
  parts.seconds = buffer;
  std::snprintf(buffer, sizeof buffer, "%02u", ms / 60000 % 60);
  parts.minutes = buffer;
  const u32 hours = ms / 3600000;
  if (hours == 0) {
    parts.hours = "00";
  } else {
    const u32 hundreds = ms / 360000000;
    if (hundreds != 0) {
      // The hours are written in two parts, so 101 hours are hundreds 1 followed by the padded
      // remainder "01".
      std::snprintf(buffer, sizeof buffer, "%u%02u", hundreds, hours % 100);
    } else {
      std::snprintf(buffer, sizeof buffer, "%02u", hours % 100);
    }
    parts.hours = buffer;
  }
  return parts;
}

// Starting from 0 keeps negative values from being the maximum. The substitute 100 makes a column
// of zeros show 0% in the plain colour, since 0 is then below the maximum.
i32 StatsColumnMaximum(const i32* values, i32 count) {
  i32 maximum = 0;
  for (i32 n = 0; n < count; ++n) {
    if (values[n] > maximum) maximum = values[n];
  }
  return maximum == 0 ? 100 : maximum;
}

// The product is formed in 64 bits because a value above 21474836 times 100 no longer fits an i32.
// Truncation turns 2 of 3 into 66.
i32 StatsPercentage(i32 value, i32 maximum) {
  if (maximum == 0) return 0;
  return static_cast<i32>(static_cast<i64>(value) * 100 / maximum);
}

u32 StatsRowColour(i32 colour15) { return ColourFrom555(colour15); }

CVXUIStatistics::CVXUIStatistics(CWindow* owner, IVXStatisticsGame& statsGame)
    : CUIIniDialog(owner), game(statsGame) {}

CVXUIStatistics::~CVXUIStatistics() {
  // The comparison leaves the pointer alone when it has been cleared already or names another
  // screen.
  if (g_StatisticsScreen == this) g_StatisticsScreen = nullptr;
}

void CVXUIStatistics::Build() {
  // A failed load is only logged and building goes on; the control helpers skip ids that are not
  // found.
  if (TErrorId err = LoadFromIni(STATISTICS_FILE, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Statistics screen: %s", err);
  }
  (void)PlaceTitleImages(this, STATS_TITLE, STATS_TITLE_LEFT, STATS_TITLE_RIGHT);
  Open();
  playerCount = 0;
  // Rows are packed while slot numbers may have gaps: with slots 0, 2 and 5 real, playerIndex
  // starts 0, 2, 5 and rows 3 to 7 are hidden below.
  for (i32 player = 0; player < PLAYER_SLOT_COUNT && playerCount < STATS_MAX_ROWS; ++player) {
    if (game.IsReal(player)) playerIndex[static_cast<std::size_t>(playerCount++)] = player;
  }
  for (i32 row = playerCount; row < STATS_MAX_ROWS; ++row) {
    for (u32 offset = 0; offset < 8; ++offset) ShowControl(*this, RowControl(row, offset), false);
  }
  if (GetParent()) CentreOnDesktop(*GetParent(), *this);
  // This comes last because the page is drawn from playerCount and playerIndex.
  ShowResources();
}

// ShowPage calls this, so the time line is renewed together with the page's figures.
void CVXUIStatistics::ShowGameTime() {
  const TGameTimeParts parts = SplitGameTime(game.GameTime());
  constexpr char KEY[] = "Game time: %s1:%s2:%s3";
  std::string line;
  if (g_GameTranslationTable) {
    char buffer[256];
    line = g_GameTranslationTable->Format(buffer, sizeof buffer, KEY, parts.hours.c_str(), parts.minutes.c_str(),
                                          parts.seconds.c_str());
  } else {
    line = "Game time: " + parts.hours + ":" + parts.minutes + ":" + parts.seconds;
  }
  SetText(*this, STATS_GAME_TIME, line.c_str());
}

void CVXUIStatistics::SetCell(i32 row, i32 column, i32 value, i32 maximum) {
  char text[32];
  const u32 valueId = RowControl(row, 1 + static_cast<u32>(column) + 1);
  const u32 shareId = RowControl(row, 4 + static_cast<u32>(column) + 1);
  // Every row that reaches the maximum gets the best colour, so tied players are all highlighted.
  const u8* colour = value < maximum ? STATS_PLAIN_COLOUR : STATS_BEST_COLOUR;
  std::snprintf(text, sizeof text, "%d", value);
  SetText(*this, valueId, text);
  std::snprintf(text, sizeof text, "(%d%%)", StatsPercentage(value, maximum));
  SetText(*this, shareId, text);
  for (const u32 id : {valueId, shareId}) {
    // An earlier page may have hidden this cell: "Resources" has no third column, while the other
    // pages do.
    ShowControl(*this, id, true);
    if (CUITextW* control = TextControl(*this, id)) {
      control->SetColors(colour, nullptr, nullptr);
      control->Invalidate(nullptr, 1);
    }
  }
}

void CVXUIStatistics::ShowPage(EPage shown) {
  page = shown;
  const TStatsPage& layout = STATS_PAGES[static_cast<int>(shown)];
  SetText(*this, STATS_TITLE, StatsTranslate(layout.title));
  (void)PlaceTitleImages(this, STATS_TITLE, STATS_TITLE_LEFT, STATS_TITLE_RIGHT);
  ShowGameTime();
  for (i32 column = 0; column < STATS_COLUMNS; ++column) {
    const u32 header = STATS_HEADER_FIRST + static_cast<u32>(column);
    const char* name = layout.headers[column];
    if (name) SetText(*this, header, StatsTranslate(name));
    ShowControl(*this, header, name != nullptr);
  }
  // Each page reads the records anew; a record a player lacks reads as 0.
  i32 values[STATS_COLUMNS][STATS_MAX_ROWS] = {};
  // All values are gathered before any cell is written, because a percentage needs the maximum of
  // the whole column. The array is indexed by column first so that one column can be handed to
  // StatsColumnMaximum as a plain array.
  for (i32 row = 0; row < playerCount; ++row) {
    TVXGameStats* record = game.Record(playerIndex[static_cast<std::size_t>(row)]);
    for (i32 column = 0; column < STATS_COLUMNS; ++column) {
      if (record && layout.values[column]) values[column][row] = layout.values[column](*record);
    }
  }
  for (i32 column = 0; column < STATS_COLUMNS; ++column) {
    const i32 maximum = StatsColumnMaximum(values[column], playerCount);
    for (i32 row = 0; row < playerCount; ++row) {
      // Background and name belong to the row, not to a column, so they are set once, during the
      // first column's pass.
      if (column == 0) {
        const i32 player = playerIndex[static_cast<std::size_t>(row)];
        if (auto* background = static_cast<CUIBkgnd*>(GetControl(RowControl(row, 0), CUIBkgnd::CLASS_ID))) {
          const u32 fill = StatsRowColour(game.PlayerColour(player));
          background->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
        }
        SetText(*this, RowControl(row, 1), game.PlayerName(player).c_str());
      }
      if (layout.values[column]) {
        SetCell(row, column, values[column][row], maximum);
      } else {
        // These are the same two ids that SetCell fills for this column.
        ShowControl(*this, RowControl(row, 2 + static_cast<u32>(column)), false);
        ShowControl(*this, RowControl(row, 5 + static_cast<u32>(column)), false);
      }
    }
  }
}

i32 CVXUIStatistics::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    switch (static_cast<u32>(msg->param1)) {
      case STATS_PAGE_RESOURCES:
        ShowResources();
        return 0;
      case STATS_PAGE_GOLD:
        ShowGoldProduction();
        return 0;
      case STATS_PAGE_UNITS:
        ShowUnits();
        return 0;
      case STATS_PAGE_SCORES:
        ShowScores();
        return 0;
      case STATS_CLOSE:
        // The game view under the screen is painted anew.
        CloseStatisticsScreen();
        // No member is touched after the close, because the screen has already been handed to
        // HideAndDelete.
        return 0;
      default:
        break;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

CVXUIStatistics* ShowStatisticsScreenOf(CWindow& desktop, IVXStatisticsGame& statsGame) {
  if (statsGame.IsAdventure()) return nullptr;
  // An open screen keeps the game it was created with; the statsGame passed now is used only for
  // the adventure test above.
  if (g_StatisticsScreen) {
    g_StatisticsScreen->ModifyStyle(WS_VISIBLE, 0, 1);
    return g_StatisticsScreen;
  }
  auto* screen = MakeWindow<CVXUIStatistics>(&desktop, statsGame);
  // The pointer is set before the player count is tested because CloseStatisticsScreen finds the
  // screen through it.
  g_StatisticsScreen = screen;
  screen->Build();
  if (screen->PlayerCount() == 0) {
    CloseStatisticsScreen();
    return nullptr;
  }
  return g_StatisticsScreen;
}

void ShowStatisticsScreen() {
  if (g_Desktop) (void)ShowStatisticsScreenOf(*g_Desktop, RunningGameStatistics());
}

void CloseStatisticsScreen() {
  CVXUIStatistics* screen = g_StatisticsScreen;
  if (!screen) return;
  // Clearing the pointer first makes a repeated close do nothing and lets a new screen be opened
  // without meeting the one being deleted.
  g_StatisticsScreen = nullptr;
  HideAndDelete(screen);
}
