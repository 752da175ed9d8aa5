/*
 * Builds the status text lines and draws them at the right of the map view. CurrentState takes a
 * snapshot of the game, from which StatusLineCount gives the number of lines for Layout and
 * StatusLines gives the texts for DrawLines. The texts come from the team status's entries for the
 * local player and from two announcement sets, everyone's and the player's own. They are built
 * again at each draw, but the rectangle changes only in Layout, so added lines need a new Layout
 * to get room.
 */
#include "game/ui/CVXStatusVisible.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/OverlayText.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/Announcements.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXTeamStatus.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

namespace {

// The local player's own announcement set, null without a local player.
const TVXAnnouncementSet* LocalSet(i32 localPlayer) {
  // Set 0 is everyone's, so the players' sets start at 1: player 2 has set 3. The lists in
  // LocalEntries have no such shift.
  return localPlayer >= 0 && localPlayer < static_cast<i32>(CVXTeamStatus::PLAYERS)
             ? &g_AnnouncementSets[static_cast<u32>(localPlayer) + 1]
             : nullptr;
}

const std::vector<TVXStatusEntry>* LocalEntries(const CVXTeamStatus& status, i32 localPlayer) {
  return localPlayer >= 0 && localPlayer < static_cast<i32>(CVXTeamStatus::PLAYERS)
             ? &status.lists[static_cast<u32>(localPlayer)]
             : nullptr;
}

// An empty text takes no line in either mode; outside full mode the entry must also be important.
bool EntryShown(const TVXStatusEntry& entry, bool full) { return !entry.text.empty() && (full || entry.important); }

std::string StatusTranslated(const char* key) {
  if (!g_GameTranslationTable) return key;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", key);
  (void)g_GameTranslationTable->TranslateInPlace(buffer, sizeof buffer, nullptr);
  return buffer;
}

// Announcements of both sets with an order in [low, high], everyone's first.
void AppendAnnouncements(std::vector<std::string>& lines, const TVXAnnouncementSet* local, i32 low, i32 high) {
  std::vector<std::string> part;
  g_AnnouncementSets[0].CollectVisible(low, high, part);
  lines.insert(lines.end(), part.begin(), part.end());
  if (!local) return;
  local->CollectVisible(low, high, part);
  lines.insert(lines.end(), part.begin(), part.end());
}

i32 CountAnnouncements(const TVXAnnouncementSet* local, i32 low, i32 high) {
  return g_AnnouncementSets[0].CountVisible(low, high) + (local ? local->CountVisible(low, high) : 0);
}

}  // namespace

// Hours are not wrapped, while minutes and seconds are taken modulo 60. 3725000 ms gives 1 hour,
// 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, so 01:02:05.
std::string StatusGameTimeLine(u32 gameTimeMs) {
  char hours[16], minutes[8], seconds[8];
  std::snprintf(hours, sizeof hours, "%02u", gameTimeMs / 3600000u);
  std::snprintf(minutes, sizeof minutes, "%02u", gameTimeMs / 60000u % 60u);
  std::snprintf(seconds, sizeof seconds, "%02u", gameTimeMs / 1000u % 60u);
  constexpr char KEY[] = "Game time: %s1:%s2:%s3";
  if (g_GameTranslationTable) {
    char buffer[256];
    return g_GameTranslationTable->Format(buffer, sizeof buffer, KEY, hours, minutes, seconds);
  }
  return std::string("Game time: ") + hours + ":" + minutes + ":" + seconds;
}

i32 StatusLineCount(const CVXTeamStatus& status, const TStatusLineState& state) {
  const TVXAnnouncementSet* local = LocalSet(state.localPlayer);
  // The sign of an announcement's order decides where it shows: positive ones in both modes,
  // negative ones only in full mode, and order 0 in neither.
  i32 count = CountAnnouncements(local, 1, INT_MAX);
  if (state.full) count += CountAnnouncements(local, INT_MIN, -1) + 1;
  if (const std::vector<TVXStatusEntry>* entries = LocalEntries(status, state.localPlayer)) {
    for (const TVXStatusEntry& entry : *entries) count += EntryShown(entry, state.full);
  }
  return count + (state.replay ? 1 : 0);
}

std::vector<std::string> StatusLines(const CVXTeamStatus& status, const TStatusLineState& state) {
  std::vector<std::string> lines;
  if (state.full) {
    // In full mode a local player index above 7 gets no lines at all, not even everyone's
    // announcements, unless a replay runs.
    if (state.localPlayer > 7 && !state.replay) return lines;
    lines.push_back(StatusGameTimeLine(state.gameTime));
    if (state.replay) lines.push_back(StatusTranslated(state.replayFinished ? "Replay (finished)" : "Replay"));
  }
  if (const std::vector<TVXStatusEntry>* entries = LocalEntries(status, state.localPlayer)) {
    for (const TVXStatusEntry& entry : *entries) {
      if (EntryShown(entry, state.full)) lines.push_back(entry.text);
    }
  }
  const TVXAnnouncementSet* local = LocalSet(state.localPlayer);
  if (state.full) AppendAnnouncements(lines, local, INT_MIN, -1);
  // Positive orders come last, so they are the first to go when DrawLines runs out of height.
  AppendAnnouncements(lines, local, 1, INT_MAX);
  return lines;
}

CVXStatusVisible::CVXStatusVisible(CVXTeamStatus& status, CGlyphFont* linesFont) : owner(&status), font(linesFont) {
  hidden = 1;
  entry.Insert(this, STATUS_LINES_Z, 0);
}

CVXStatusVisible::~CVXStatusVisible() {
  Invalidate();
  entry.Unlink();
}

float CVXStatusVisible::LineHeight() const {
  if (!font) return 0;
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  return metrics[0];
}

// Without a game only the full and replay flags are set and the rest keeps its defaults.
TStatusLineState CVXStatusVisible::CurrentState() const {
  TStatusLineState state;
  state.full = full;
  state.replay = IsReplayPlayback();
  if (!g_Game) return state;
  if (const CVXPlayer* local = g_Game->GetLocalPlayer()) state.localPlayer = local->ID;
  state.gameTime = g_Game->GetGameTimeNow();
  if (state.replay) {
    const auto* game = dynamic_cast<const CVXGame*>(g_Game);
    // When the game is not a CVXGame there is no tick log and the end is 0, so the replay counts
    // as finished at once.
    const u32 end = game ? game->tickLog.savedTime : 0;
    state.replayFinished = g_Game->gameOver != 0 || state.gameTime >= end;
  }
  return state;
}

void CVXStatusVisible::Layout() {
  lineCount = owner ? StatusLineCount(*owner, CurrentState()) : 0;
  const TRect view = OverlayViewRect();
  // The view's edges are inclusive, hence the + 1 for its width. A view narrower than the lines'
  // width gets them from its left edge instead of letting them start outside it.
  const i32 left = view.right - view.left + 1 < STATUS_LINES_WIDTH ? view.left : view.right - STATUS_LINES_WIDTH;
  i32 top = view.top + STATUS_LINES_TOP;
  i32 bottom = top + static_cast<i32>(static_cast<float>(lineCount) * LineHeight());
  // Lines that reach below the view push the whole block up by the excess: a bottom of 320 in a
  // view ending at 300 moves the top up by 20. Nothing stops the top at the view's upper edge, so
  // a long list may start above it.
  if (bottom > view.bottom) {
    top -= bottom - view.bottom;
    bottom = view.bottom;
  }
  PlaceOverlay(*this, entry, {left, top, view.right - 1, bottom});
}

bool CVXStatusVisible::OnViewMoved() {
  if (!hidden) Layout();
  return false;
}

void CVXStatusVisible::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  (void)drawEntry;
  if (hidden || !font || !OverlayMeetsClip(rect, surface.GetClipRect())) return;
  DrawLines(surface, rect);
}

// Unlike Draw it makes no clip test, and it shifts a copy, so the visible's own rectangle stays
// where it is.
void CVXStatusVisible::DrawAt(CDC& surface, TPoint offset) {
  if (hidden || !font) return;
  TRect area = rect;
  area.Offset(offset.x, offset.y);
  DrawLines(surface, area);
}

void CVXStatusVisible::DrawLines(CDC& surface, const TRect& area) {
  if (!owner) return;
  const float h = LineHeight();
  // The inclusive height lets the last line fit after Layout's rounding. Three lines of 14.5 give
  // a rectangle of 43 and a height of 44; the third starts at 29 and ends at 43.5, which still
  // fits.
  const i32 height = area.bottom - area.top + 1;
  const std::vector<std::string> lines = StatusLines(*owner, CurrentState());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Each top is rounded down from the full product, so the fractions do not add up to a drift:
    // at 14.5 the tops are 0, 14, 29 and 43.
    const i32 lineTop = static_cast<i32>(static_cast<float>(n) * h);
    // Lines that would reach below the rectangle are left out.
    if (static_cast<float>(lineTop) + h > static_cast<float>(height)) break;
    DrawOverlayText(surface, font, area.left + 4, area.top + lineTop, lines[n].c_str());
  }
}
