#include "game/buildings/CVXGlobalSpells.h"

#include <cmath>
#include <string>

#include "game/services/CVXPlayer.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 BLACK = 0;
constexpr u32 WHITE = 0x7FFF;
constexpr u16 SOLID = 0xFFFF;

TRect SpellsViewRect() { return g_VisibleManager ? g_VisibleManager->GetViewRect() : TRect{0, 0, -1, -1}; }

TWinRect WinRect(i32 l, i32 t, i32 r, i32 b) {
  return {static_cast<i16>(l), static_cast<i16>(t), static_cast<i16>(r), static_cast<i16>(b)};
}

bool Meets(const TRect& a, const TWinRect& clip) {
  return a.right >= clip.left && a.left <= clip.right && a.bottom >= clip.top && a.top <= clip.bottom;
}

}  // namespace

CVXGlobalSpellsVisible::CVXGlobalSpellsVisible(CVXGlobalSpells& spells, CGlyphFont* lineFont)
    : owner(&spells), font(lineFont) {
  hidden = 1;
  entry.Insert(this, GLOBAL_SPELLS_Z, 0);
}

CVXGlobalSpellsVisible::~CVXGlobalSpellsVisible() {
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
  const TRect view = SpellsViewRect();
  const i32 top = view.top + GLOBAL_SPELLS_TOP_GAP + g_GlobalSpellsHost->TeamStatusHeight();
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
  if (!hidden) Layout(lineCount);
  return false;
}

void CVXGlobalSpellsVisible::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  (void)drawEntry;
  if (hidden || !font || !Meets(rect, surface.GetClipRect())) return;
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
    if (!spell.IsRunning(now)) continue;
    const i32 top = area.top + line * lineHeight;
    ++line;
    surface.DrawRect(WinRect(left + 1, top + 1, left + lineHeight - 2, top + lineHeight - 2), BLACK, SOLID);
    surface.DrawRect(WinRect(left + 2, top + 2, left + lineHeight - 3, top + lineHeight - 3), BLACK, SOLID);
    // A caster outside the sixteen players keeps an empty square.
    const CVXPlayer* player =
        spell.player >= 0 && spell.player < PLAYER_COUNT ? g_GamePlayers->PlayerOfIndex(spell.player) : nullptr;
    if (player) {
      surface.FillRect(WinRect(left + 3, top + 3, left + lineHeight - 4, top + lineHeight - 4),
                       static_cast<u32>(player->color) & 0x7FFF);
    }
    const std::string text = GlobalSpellLineText(spell, now);
    const i32 textX = left + 4 + lineHeight;
    FontDrawText(&surface, font, textX - 1, top - 1, text.c_str(), -1, BLACK);
    FontDrawText(&surface, font, textX + 1, top + 1, text.c_str(), -1, BLACK);
    FontDrawText(&surface, font, textX, top, text.c_str(), -1, WHITE);
  }
}
