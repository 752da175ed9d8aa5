#pragma once
// What the text overlays over the map view share: the view's rectangle, the
// clip test, outlined text and the player's colour swatch.

#include "engine/world/Geometry.h"
#include "zovm/gfx/CDC.h"

class CGlyphFont;
class CVXVisible;
struct TVXZBinEntry;

// The view rectangle of g_VisibleManager; (0, 0, -1, -1) without one.
TRect OverlayViewRect();
// A 16-bit window rectangle of four coordinates.
TWinRect OverlayWinRect(i32 left, i32 top, i32 right, i32 bottom);
// Whether the rectangle meets the clip rectangle.
bool OverlayMeetsClip(const TRect& rect, const TWinRect& clip);
// The text in black at (x - 1, y - 1) and (x + 1, y + 1), then in white at
// (x, y).
void DrawOverlayText(CDC& surface, CGlyphFont* font, i32 x, i32 y, const char* text);
// A square of a line's height at (left, top): two nested black outlines and
// the rest filled with the 15-bit colour (left as it is without one).
void DrawOverlaySwatch(CDC& surface, i32 left, i32 top, i32 lineHeight, const u32* colour15);
// Moves an overlay to rect: its position, rect and bounds, its entry
// re-sorted when linked, the old and the new rect marked dirty.
void PlaceOverlay(CVXVisible& visible, TVXZBinEntry& entry, const TRect& rect);
