/*
 * Draws a table of player and team scores over the map view and works out its rows and columns.
 * Layout fixes the rectangle from the number of players taking part, and OnViewMoved repeats that
 * while the table is visible. Draw and DrawAt both end in DrawTable, which collects the rows anew
 * from g_Game, gets their x positions from ScoreColumns and paints them. The score mode is read
 * from the owning team status at each draw and has no effect on the rectangle; a change in the
 * number of rows needs a new Layout.
 */
#include "game/ui/CVXScoreVisible.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/OverlayText.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameScores.h"
#include "game/modes/TVXGameStats.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXTeamStatus.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

namespace {

constexpr u32 SCORE_BLACK = 0;
constexpr u32 SCORE_WHITE = 0x7FFF;
constexpr u16 SCORE_SOLID = 0xFFFF;

// A white line with black lines one pixel above and below.
void ScoreStrike(CDC& surface, i32 x0, i32 x1, i32 y) {
  surface.DrawLine(static_cast<i16>(x0), static_cast<i16>(y - 1), static_cast<i16>(x1), static_cast<i16>(y - 1),
                   SCORE_BLACK, SCORE_SOLID);
  surface.DrawLine(static_cast<i16>(x0), static_cast<i16>(y + 1), static_cast<i16>(x1), static_cast<i16>(y + 1),
                   SCORE_BLACK, SCORE_SOLID);
  surface.DrawLine(static_cast<i16>(x0), static_cast<i16>(y), static_cast<i16>(x1), static_cast<i16>(y), SCORE_WHITE,
                   SCORE_SOLID);
}

bool ScoreTakesPart(const CVXPlayer* player) { return player && player->status != PLAYER_STATUS_NONE; }

bool ScoreInAdventure() { return g_Game && g_Game->gameData.adventure != 0; }

}  // namespace

const char* ScoreModeTitle(i32 mode) {
  switch (mode) {
    case 1: return "Military score";
    case 2: return "Power score";
    case 3: return "Development score";
    case 4: return "Overall score";
    default: return nullptr;
  }
}

// Adds up the bool of each slot, so a null player or one without a status counts as 0. Without a
// game the loop body is not entered.
i32 ScoreTableRowCount() {
  i32 count = 0;
  for (u32 n = 0; g_Game && n < SCORE_TABLE_PLAYERS; ++n) count += ScoreTakesPart(g_Game->GetPlayer(n));
  return count;
}

std::vector<TScoreRow> CollectScoreRows(i32 mode) {
  std::vector<TScoreRow> rows;
  if (!g_Game || !ScoreModeTitle(mode)) return rows;
  // Every player's power score in one walk over the map.
  if (mode == 2) g_Game->GetStats().CalcPowerScores();
  for (i32 n = 0; n < SCORE_TABLE_PLAYERS; ++n) {
    const CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(n));
    TVXGameStats* record = g_Game->GetStats().GetStatsByIndex(n);
    // A skipped slot leaves no gap: with players 0 and 3 taking part, rows[1] belongs to player 3.
    // Use row.player, not the place in the vector, to get back to the player.
    if (!ScoreTakesPart(player) || !record) continue;
    TScoreRow row;
    row.player = n;
    row.name = player->playername;
    row.lost = player->status == PLAYER_STATUS_LOST;
    row.colour = player->color;
    switch (mode) {
      case 1:
        row.own = static_cast<i32>(record->CalcMilitaryScore());
        row.team = static_cast<i32>(CalcTeamMilitaryScore(n));
        break;
      case 2:
        // Read from the record, not calculated here, so it is current only because CalcPowerScores
        // ran before the loop.
        row.own = record->powerScore;
        row.team = static_cast<i32>(CalcTeamPowerScore(n));
        break;
      case 3:
        row.own = static_cast<i32>(record->CalcAchievementsScore());
        row.team = static_cast<i32>(CalcTeamAchievementsScore(n));
        break;
      // Modes without a title have already returned, so this is mode 4.
      default:
        row.own = record->CalcOverallScore();
        row.team = static_cast<i32>(CalcTeamOverallScore(n));
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Needs two passes, as the own scores can be placed only once the widest team score is known. With
// digits 10 wide, a slash 5 wide and team scores 1200 and 90, the widest is 40: an own score of
// 300 starts at 360 - 30 - 5 - 40 = 285 and its slash ends at 320. The team scores start at 320
// and 340.
TScoreColumns ScoreColumns(const std::vector<TScoreRow>& rows, const std::function<i32(const char*)>& width) {
  TScoreColumns columns;
  char text[16];
  i32 widestTeam = 0;
  std::vector<i32> teamWidths;
  for (const TScoreRow& row : rows) {
    std::snprintf(text, sizeof text, "%d", row.team);
    teamWidths.push_back(width(text));
    widestTeam = std::max(widestTeam, teamWidths.back());
  }
  const i32 slash = width("/");
  for (std::size_t n = 0; n < rows.size(); ++n) {
    std::snprintf(text, sizeof text, "%d", rows[n].own);
    columns.ownX.push_back(SCORE_TABLE_WIDTH - width(text) - slash - widestTeam);
    columns.teamX.push_back(SCORE_TABLE_WIDTH - teamWidths[n]);
  }
  return columns;
}

// The entry is in its z-bin from the start, even while hidden; Draw itself returns early on the
// hidden flag.
CVXScoreVisible::CVXScoreVisible(CVXTeamStatus& status, CGlyphFont* tableFont) : owner(&status), font(tableFont) {
  hidden = 1;
  entry.Insert(this, SCORE_TABLE_Z, 0);
}

CVXScoreVisible::~CVXScoreVisible() {
  Invalidate();
  entry.Unlink();
}

i32 CVXScoreVisible::LineHeight() const {
  if (!font) return 0;
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  // Rounded down so that rows placed at multiples of it lie on whole pixels.
  return static_cast<i32>(std::floor(metrics[0]));
}

void CVXScoreVisible::Layout() {
  rows = ScoreTableRowCount();
  TRect place{0, 0, 0, 0};
  if (!ScoreInAdventure()) {
    const TRect view = OverlayViewRect();
    // One line more than the rows, for the title. Three rows of height 14 give 4 * 14 + 10 = 66
    // pixels above the view's bottom, so the last row ends 10 pixels before it.
    const i32 top = view.bottom - ((rows + 1) * LineHeight() + 10);
    place = {view.right - SCORE_TABLE_WIDTH + 1, top, view.right, view.bottom + 10};
  }
  PlaceOverlay(*this, entry, place);
}

bool CVXScoreVisible::OnViewMoved() {
  // Moves are ignored while hidden, so the rectangle may be out of date when the table is shown
  // again until Layout runs.
  if (!hidden) Layout();
  return false;
}

void CVXScoreVisible::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  (void)drawEntry;
  if (hidden || !font || !OverlayMeetsClip(rect, surface.GetClipRect())) return;
  DrawTable(surface, rect);
}

void CVXScoreVisible::DrawAt(CDC& surface, TPoint offset) {
  if (hidden || !font) return;
  TRect area = rect;
  area.Offset(offset.x, offset.y);
  DrawTable(surface, area);
}

void CVXScoreVisible::DrawTable(CDC& surface, const TRect& area) {
  const char* title = owner ? ScoreModeTitle(owner->scoreMode) : nullptr;
  if (!title) return;
  const i32 h = LineHeight();
  const i32 left = area.left, top = area.top;
  char text[128];
  // The title is a string literal, so it is copied to a buffer that the translation can overwrite.
  // Without a translation table the English text is drawn.
  std::snprintf(text, sizeof text, "%s", title);
  if (g_GameTranslationTable) (void)g_GameTranslationTable->TranslateInPlace(text, sizeof text, "score");
  DrawOverlayText(surface, font, left + h + 4, top, text);
  const std::vector<TScoreRow> rowsNow = CollectScoreRows(owner->scoreMode);
  const TScoreColumns columns =
      ScoreColumns(rowsNow, [this](const char* s) { return FontMeasureText(font, s, -1); });
  for (std::size_t k = 0; k < rowsNow.size(); ++k) {
    const TScoreRow& row = rowsNow[k];
    // Row 0 starts one line down, below the title. Names start at h + 4 to clear the colour swatch
    // of size h at the left edge.
    const i32 y0 = top + static_cast<i32>(k + 1) * h;
    DrawOverlayText(surface, font, left + h + 4, y0, row.name.c_str());
    std::snprintf(text, sizeof text, "%d/", row.own);
    DrawOverlayText(surface, font, left + columns.ownX[k], y0, text);
    std::snprintf(text, sizeof text, "%d", row.team);
    DrawOverlayText(surface, font, left + columns.teamX[k], y0, text);
    // A player who has lost gets two strikes, one through the name and one from the own score to
    // the table's right edge; the space between stays free.
    if (row.lost) {
      const i32 middle = y0 + h / 2;
      const i32 nameWidth = FontMeasureText(font, row.name.c_str(), -1);
      ScoreStrike(surface, left + h + 4, left + h + 4 + nameWidth, middle);
      ScoreStrike(surface, left + columns.ownX[k], left + SCORE_TABLE_WIDTH, middle);
    }
    const u32 colour = static_cast<u32>(row.colour);
    DrawOverlaySwatch(surface, left, y0, h, &colour);
  }
}
