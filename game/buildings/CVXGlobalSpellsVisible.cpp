/*
 * Places and draws one line for each running spell at the view's right edge. Layout turns a line
 * count into a rectangle, while drawing walks the owner's records anew, so the times are current
 * at every redraw. Font and owner are borrowed and have to outlive the object.
 */
#include "game/buildings/CVXGlobalSpells.h"

#include <cmath>
#include <string>

#include "engine/render/OverlayText.h"
#include "game/services/CVXPlayer.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

#include "zovm/base/SyncGuard.h"



CVXGlobalSpellsVisible::CVXGlobalSpellsVisible(CVXGlobalSpells& spells, CGlyphFont* lineFont)
    : owner(&spells), font(lineFont) {
  hidden = 1;
  entry.Insert(this, GLOBAL_SPELLS_Z, 0);
}

CVXGlobalSpellsVisible::~CVXGlobalSpellsVisible() {
  // Done while the rectangle still stands, so that the area it covered is redrawn.
  Invalidate();
  entry.Unlink();
}

float CVXGlobalSpellsVisible::LineHeight() const {
  if (!font) return 0;
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  return metrics[0] + metrics[4];
}

void CVXGlobalSpellsVisible::Layout(i32 lines) {
  lineCount = lines;
  const TRect old = rect;
  const TRect view = OverlayViewRect();
  const i32 top = view.top + GLOBAL_SPELLS_TOP_GAP + g_GlobalSpellsHost->TeamStatusHeight();
  // The fraction is dropped after multiplying here but per line in DrawLines, so the lines fit:
  // three of 15.6 get 46 pixels and use 45.
  const i32 height = static_cast<i32>(std::floor(static_cast<float>(lines) * LineHeight()));
  x = view.right - GLOBAL_SPELLS_WIDTH;
  y = top;
  SetRect(x, top, view.right - 1, top + height - 1);
  bounds = rect;
  entry.x = x, entry.y = y;
  if (entry.IsLinked() && g_VisibleManager) g_VisibleManager->ResortEntry(entry);
  if (g_VisibleManager) {
    g_VisibleManager->InvalidateRect(old);
    g_VisibleManager->InvalidateRect(rect);
  }
}

void CVXGlobalSpellsVisible::Show(bool shown) { SetHidden(!shown); }

bool CVXGlobalSpellsVisible::OnViewMoved() {
  // A hidden display may keep an outdated place, as the owner lays it out before showing it.
  if (!hidden) Layout(lineCount);
  return false;
}

void CVXGlobalSpellsVisible::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  (void)drawEntry;
  if (hidden || !font || !OverlayMeetsClip(rect, surface.GetClipRect())) return;
  DrawLines(surface, rect);
}

void CVXGlobalSpellsVisible::DrawAt(CDC& surface, TPoint offset) {
  if (hidden || !font) return;
  TRect area = rect;
  area.Offset(offset.x, offset.y);
  DrawLines(surface, area);
}

void CVXGlobalSpellsVisible::DrawLines(CDC& surface, TRect area) {
  if (!owner) return;
  const i32 lineHeight = static_cast<i32>(std::floor(LineHeight()));
  const i32 now = owner->Now();
  const i32 left = area.left;
  i32 line = 0;
  for (const TVXGlobalSpell& spell : owner->GetSpells()) {
    // Skipped before the line number grows, so an ended spell leaves no gap.
    if (!spell.IsRunning(now)) continue;
    const i32 top = area.top + line * lineHeight;
    ++line;
    // A caster outside the sixteen players keeps an empty square.
    const CVXPlayer* player =
        spell.player >= 0 && spell.player < PLAYER_COUNT ? g_GamePlayers->PlayerOfIndex(spell.player) : nullptr;
    const u32 colour = player ? static_cast<u32>(player->color) : 0;
    DrawOverlaySwatch(surface, left, top, lineHeight, player ? &colour : nullptr);
    const std::string text = GlobalSpellLineText(spell, now);
    // The square is as wide as a line is high: with left 500 and height 15 the text starts at 519.
    DrawOverlayText(surface, font, left + 4 + lineHeight, top, text.c_str());
  }
}
