/*
 * Paints three kinds of dialog decoration: a frame tiled from one row of a bitmap, a filled box
 * with up to two nested outlines, and an area that darkens what is already on the surface. The
 * setters store and check values, and the drawing happens in Paint from the control's current
 * rect. The first two draw through the device context, while the dark frame changes the surface's
 * pixels directly and so does its own clipping.
 */
#include "zovm/ui/CUIFrame.h"

#include <algorithm>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/RectList.h"
#include "zovm/base/LittleEndian.h"

namespace {

// 0x00RRGGBB as the blue, green, red bytes surfaces take.
void ColourBytes(u32 rgb, u8 out[3]) {
  // For example 0x00FF8040 becomes 0x40, 0x80, 0xFF.
  out[0] = static_cast<u8>(rgb & 0xFF);
  out[1] = static_cast<u8>((rgb >> 8) & 0xFF);
  out[2] = static_cast<u8>((rgb >> 16) & 0xFF);
}

// The split of one axis clamped to the picture's extent.
void ClampSplit(i16* first, i16* middle, i16 extent) {
  // Whatever first and middle leave over is the far part, which may be 0 but not negative. With an
  // extent of 10, a split of 6 and 8 becomes 6 and 4, and one of 12 and 3 becomes 10 and 0.
  if (*first >= extent) {
    *first = extent;
    *middle = 0;
  } else if (*first + *middle > extent) {
    *middle = static_cast<i16>(extent - *first);
  }
}

}  // namespace

// --- CUIFrame ---

CUIFrame::CUIFrame(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {}

CUIFrame::~CUIFrame() = default;

TErrorId CUIFrame::SetImage(const CBitmap* newBitmap, i16 x, i16 y, i16 newRows, i16 newLeftWidth,
                            i16 newMiddleWidth, i16 newTopHeight, i16 newMiddleHeight) {
  // At least one row, because the height is divided by the row count below.
  newRows = std::max<i16>(newRows, 1);
  if (newLeftWidth < 0 || newMiddleWidth < 0 || newTopHeight < 0 || newMiddleHeight < 0) return ERR_BADPARAMS;
  // All checks come before the first assignment, so a refused call leaves the old picture in
  // place. A bitmap 5 pixels high cannot hold 6 rows.
  if (newBitmap && (newBitmap->GetWidth() < 1 || newBitmap->GetHeight() / newRows < 1)) return ERR_BADPARAMS;
  // The pointer is kept and used by every later Paint, so the bitmap must stay alive until it is
  // replaced or the frame goes.
  bitmap = newBitmap;
  transparent = newBitmap ? newBitmap->GetPixel(x, y) : TRANSPARENT_NONE;
  rows = newRows;
  currentRow = 0;
  pictureWidth = newBitmap ? newBitmap->GetWidth() : 0;
  // The division drops a remainder: 32 pixels in 3 rows make rows of 10, and the last 2 pixel
  // lines are not shown.
  rowHeight = newBitmap ? static_cast<i16>(newBitmap->GetHeight() / rows) : 0;
  TWinRect r = rect;
  // An axis with no extent has its far edge one before its near edge. Adding the picture's size
  // gives exactly that size: left 5, right 4 and a width of 20 make right 24. An axis that already
  // has an extent keeps it.
  if (r.right == r.left - 1) r.right = static_cast<i16>(r.right + pictureWidth);
  if (r.bottom == r.top - 1) r.bottom = static_cast<i16>(r.bottom + rowHeight);
  if (!(r == rect)) SetRect(r, 0, 1);
  leftWidth = newLeftWidth;
  middleWidth = newMiddleWidth;
  topHeight = newTopHeight;
  middleHeight = newMiddleHeight;
  // Runs after the picture's size is stored; without a bitmap that size is 0 and the whole split
  // collapses to 0.
  ClampSplit(&leftWidth, &middleWidth, pictureWidth);
  ClampSplit(&topHeight, &middleHeight, rowHeight);
  return nullptr;
}

void CUIFrame::SetRow(i32 row, i32 redraw) {
  i32 wrapped = row % rows;
  // The remainder keeps the sign of row, so -1 with 3 rows gives -1 and is lifted to 2, the last
  // row.
  if (wrapped < 0) wrapped += rows;
  const bool changed = wrapped != currentRow;
  currentRow = static_cast<i16>(wrapped);
  if (redraw && changed) Invalidate(nullptr, 1);
}

void CUIFrame::Paint(CDC* dc, const TWinRect& clip) {
  if (!bitmap) return;
  const TWinRect source{0, static_cast<i16>(currentRow * rowHeight), static_cast<i16>(pictureWidth - 1),
                        static_cast<i16>((currentRow + 1) * rowHeight - 1)};
  dc->DrawFrameTiled(rect, bitmap, source, leftWidth, middleWidth, topHeight, middleHeight, transparent, nullptr);
}

i32 CUIFrame::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_FRAME_SHOW:
      ModifyStyle(WS_VISIBLE, 0, 1);
      break;
    case UIM_FRAME_HIDE:
      ModifyStyle(0, WS_VISIBLE, 1);
      break;
    case UIM_FRAME_TOFRONT:
      if (parent) parent->BringChildToFront(this, 1);
      break;
    default:
      break;
  }
  // The frame messages go on to the base as well, after they have been acted on.
  return CUIControl::OnMessage(msg);
}

// --- CUIBkgnd ---

CUIBkgnd::CUIBkgnd(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {}

CUIBkgnd::~CUIBkgnd() = default;

void CUIBkgnd::SetColors(const u32* newFill, const u32* newOuter1, const u32* newOuter2, const u32* newInner1,
                         const u32* newInner2) {
  u32 newStyle = style;
  if (newFill) {
    fill = *newFill;
    hasFill = 1;
    newStyle &= ~WS_TRANSPARENT;
  } else {
    newStyle |= WS_TRANSPARENT;
  }
  if (newOuter1) {
    // A first colour alone serves both sides of the outline. The second is applied afterwards so
    // that it can override its half, and a null pair keeps the earlier outline.
    outer1 = outer2 = *newOuter1;
    hasOuter = 1;
  }
  if (newOuter2) {
    outer2 = *newOuter2;
    hasOuter = 1;
  }
  if (newInner1) {
    inner1 = inner2 = *newInner1;
    hasInner = 1;
  }
  if (newInner2) {
    inner2 = *newInner2;
    hasInner = 1;
  }
  // The flag puts off converting the fill colour until Paint, where a device context is at hand to
  // do it.
  SetStyle(newStyle | WS_COLORUPDATE, 0);
  Invalidate(nullptr, 1);
}

void CUIBkgnd::Paint(CDC* dc, const TWinRect& clip) {
  if (style & WS_COLORUPDATE) {
    if (hasFill) {
      u8 bytes[3];
      ColourBytes(fill, bytes);
      dc->ColorToPixel(bytes, &fillPixel);
    }
    // Cleared so that later paints reuse fillPixel until SetColors sets the flag again.
    style &= ~WS_COLORUPDATE;
  }
  // The fill comes first, since it covers the whole rect and would wipe out the outlines.
  if (hasFill) dc->FillRect(rect, fillPixel);
  u8 a[3];
  u8 b[3];
  if (hasOuter) {
    ColourBytes(outer1, a);
    ColourBytes(outer2, b);
    dc->DrawFrame(rect, a, b);
  }
  if (hasInner) {
    ColourBytes(inner1, a);
    ColourBytes(inner2, b);
    const TWinRect inner{static_cast<i16>(rect.left + 1), static_cast<i16>(rect.top + 1),
                         static_cast<i16>(rect.right - 1), static_cast<i16>(rect.bottom - 1)};
    // One pixel in from each side, a rect 2 pixels wide such as 0..1 becomes 1..0, which is empty
    // and gets no inner outline.
    if (!inner.IsEmpty()) dc->DrawFrame(inner, a, b);
  }
}

// --- CUIDarkFrame ---

CUIDarkFrame::CUIDarkFrame(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle | WS_TRANSPARENT, newId, newTargetId) {}

CUIDarkFrame::~CUIDarkFrame() = default;

void CUIDarkFrame::Paint(CDC* dc, const TWinRect& clip) {
  CBitmap* surface = dc->GetBitmap();
  // The arithmetic below fits 5 bits per channel only, so surfaces of other formats are left as
  // they are.
  if (!surface || surface->GetType() != PIXEL_555) return;
  const TWinPoint origin = dc->GetOrigin();
  // Clip rect and control rect are intersected in the context's coordinates, then shifted by the
  // origin into surface coordinates and cut to the bitmap. The loops write straight to memory, so
  // nothing later would stop a pixel outside.
  TWinRect area = WinRectIntersect(dc->GetClipRect(), rect);
  area = WinRectIntersect(WinRectOffset(area, origin.x, origin.y), surface->GetBounds());
  if (area.IsEmpty()) return;
  for (i32 y = area.top; y <= area.bottom; ++y) {
    auto* row = reinterpret_cast<u8*>(surface->GetPixelAddress(area.left, y));
    if (!row) return;  // the surface's block is not locked: nothing to touch
    for (i32 x = 0; x < area.Width(); ++x) {
      const u16 v = little_endian::GetU16(row + 2 * x);
      // Halves all three channels at once. The shift pushes the lowest bit of red into green and
      // of green into blue, and the mask removes both: white 0x7FFF becomes 0x3FFF, then 0x3DEF,
      // which is 15 in each channel. The result replaces its source, so a second pass over the
      // same pixels would darken them to 7.
      const u16 dark = static_cast<u16>((v >> 1) & 0x7DEF);
      row[2 * x] = static_cast<u8>(dark & 0xFF);
      row[2 * x + 1] = static_cast<u8>(dark >> 8);
    }
  }
}
