#pragma once
// The score table in the lower right corner of the map view: a title and one
// row per player of the game's first eight who takes part, each with the
// player's score of the team status's score mode and the team's score.

#include <functional>
#include <string>
#include <vector>

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"

class CGlyphFont;
class CVXTeamStatus;

inline constexpr i32 SCORE_TABLE_Z = 10000;
inline constexpr i32 SCORE_TABLE_WIDTH = 360;
inline constexpr i32 SCORE_TABLE_PLAYERS = 8;

// The table's title of a score mode (1 military, 2 power, 3 development, 4
// overall), untranslated; null for another mode.
const char* ScoreModeTitle(i32 mode);

// One row of the table.
struct TScoreRow {
  i32 player = 0;
  std::string name;
  i32 own = 0;
  i32 team = 0;
  bool lost = false;
  i32 colour = 0;
};
// The rows of the running game (g_Game) for a score mode: the players 0..7
// who take part (any status but none), in index order, with their own and
// their team's score; no rows without a game or for mode 0.
std::vector<TScoreRow> CollectScoreRows(i32 mode);
// The players 0..7 who take part in the running game.
i32 ScoreTableRowCount();

// The x of each row's own score ("%d/") and team score ("%d") from the
// table's left edge: the own scores with their slash end at one column, the
// team scores are right-aligned at the table's width.
struct TScoreColumns {
  std::vector<i32> ownX, teamX;
};
TScoreColumns ScoreColumns(const std::vector<TScoreRow>& rows, const std::function<i32(const char*)>& width);

class CVXScoreVisible : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXScoreVisible";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // Hidden; the font is borrowed and may be null (nothing is drawn then).
  CVXScoreVisible(CVXTeamStatus& status, CGlyphFont* tableFont);
  ~CVXScoreVisible() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Lays out again unless hidden; never deleted with the view.
  bool OnViewMoved() override;

  // The rectangle at the view's lower right for the title and the rows
  // (nothing in an adventure); the old and the new one marked dirty.
  void Layout();
  // The table with the rectangle moved by offset.
  void DrawAt(CDC& surface, TPoint offset);
  // The font's line height in whole pixels.
  i32 LineHeight() const;
  i32 Rows() const { return rows; }

 private:
  void DrawTable(CDC& surface, const TRect& area);

  CVXTeamStatus* owner = nullptr;
  CGlyphFont* font = nullptr;
  TVXZBinEntry entry;
  i32 rows = 0;
};
