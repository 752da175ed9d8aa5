/*
 * Gives text overlays their common drawing and placement steps. The view rectangle and clip test
 * tell whether an overlay needs drawing, the text and swatch helpers paint it, and PlaceOverlay
 * moves it while keeping g_VisibleManager's order and dirty areas in step.
 */
#include "engine/render/OverlayText.h"

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/gfx/CAAFont.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 OVERLAY_BLACK = 0;
constexpr u32 OVERLAY_WHITE = 0x7FFF;
constexpr u16 OVERLAY_SOLID = 0xFFFF;

}  // namespace

TRect OverlayViewRect() { return g_VisibleManager ? g_VisibleManager->GetViewRect() : TRect{0, 0, -1, -1}; }

TWinRect OverlayWinRect(i32 left, i32 top, i32 right, i32 bottom) {
  return {static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(right), static_cast<i16>(bottom)};
}

// Edges are inclusive, so rectangles sharing just one edge coordinate still meet.
bool OverlayMeetsClip(const TRect& rect, const TWinRect& clip) {
  return rect.right >= clip.left && rect.left <= clip.right && rect.bottom >= clip.top && rect.top <= clip.bottom;
}

void DrawOverlayText(CDC& surface, CGlyphFont* font, i32 x, i32 y, const char* text) {
  FontDrawText(&surface, font, x - 1, y - 1, text, -1, OVERLAY_BLACK);
  FontDrawText(&surface, font, x + 1, y + 1, text, -1, OVERLAY_BLACK);
  FontDrawText(&surface, font, x, y, text, -1, OVERLAY_WHITE);
}

void DrawOverlaySwatch(CDC& surface, i32 left, i32 top, i32 lineHeight, const u32* colour15) {
  // With a line height of 12 at (0, 0), the outlines span 1 to 10 and 2 to 9, and the colour fills
  // 3 to 8.
  const i32 h = lineHeight;
  surface.DrawRect(OverlayWinRect(left + 1, top + 1, left + h - 2, top + h - 2), OVERLAY_BLACK, OVERLAY_SOLID);
  surface.DrawRect(OverlayWinRect(left + 2, top + 2, left + h - 3, top + h - 3), OVERLAY_BLACK, OVERLAY_SOLID);
  if (colour15) surface.FillRect(OverlayWinRect(left + 3, top + 3, left + h - 4, top + h - 4), *colour15 & 0x7FFF);
}

void PlaceOverlay(CVXVisible& visible, TVXZBinEntry& entry, const TRect& rect) {
  // Copied before SetRect, because the area being left must be redrawn too.
  const TRect old = visible.rect;
  visible.SetRect(rect);
  visible.x = rect.left;
  visible.y = rect.top;
  visible.bounds = rect;
  // The entry gets its new position before ResortEntry, so that the re-sort works from the new
  // place.
  entry.x = rect.left, entry.y = rect.top;
  if (entry.IsLinked() && g_VisibleManager) g_VisibleManager->ResortEntry(entry);
  if (g_VisibleManager) {
    g_VisibleManager->InvalidateRect(old);
    g_VisibleManager->InvalidateRect(visible.rect);
  }
}
