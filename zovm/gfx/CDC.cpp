/*
 * Draws lines, circles, fills, tiles and bitmaps onto a surface. Callers give coordinates relative
 * to the origin, while clip and bounds are kept in surface coordinates, so a primitive adds the
 * origin and clips before it touches pixels. CDC composes frames and tilings from DrawLine and
 * DrawBitmap; CMemoryDC supplies these for a CBitmap, whose pixels it keeps locked from
 * construction to destruction. Bitmap drawing picks a converter for the two pixel types, clips the
 * rectangle and hands the rest to that converter.
 */
#include "zovm/gfx/CDC.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "zovm/base/CHandlePool.h"
#include "zovm/base/ScopedMemory.h"

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and put
// the drawing on the opposite side.
i16 ClampToI16(i32 v) { return static_cast<i16>(std::clamp<i32>(v, -32768, 32767)); }

// Puts the pixels of one line or circle inside a clip rectangle (surface
// coordinates). The address of pixel (0, 0) is asked of the memory handle
// once per primitive rather than once per pixel; the surface keeps the
// block locked, so it stays put meanwhile.
class TPixelWriter {
 public:
  // Without a lock, a bitmap or any rows the address stays null and Put ignores all pixels, so
  // callers need no test of their own. The height is checked because a bottom-up bitmap without
  // rows would place pixel (0, 0) before the block.
  TPixelWriter(const CBitmap* bitmap, bool locked, const TWinRect& newClip)
      : clip(newClip),
        first(locked && bitmap && bitmap->GetHeight() > 0 ? bitmap->GetPixelAddress(0, 0) : nullptr),
        bytes(bitmap ? bitmap->GetBytesPerPixel() : 0),
        pitch(bitmap ? bitmap->GetPitch() : 0) {}

  void Put(i32 x, i32 y, u32 value) const {
    // The clip is the one bounds check here, so it must lie inside the bitmap; SetClipRect keeps
    // it within the bounds.
    if (!first || !clip.Contains(x, y)) return;
    // A negative pitch stores rows bottom-up: pixel (0, 0) is then the first
    // of the last stored row, and going down a row goes back in memory.
    u8* p = first + std::ptrdiff_t{x} * bytes + std::ptrdiff_t{y} * pitch;
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<u8>(value >> (8 * i));
  }

 private:
  TWinRect clip;
  u8* first;
  i32 bytes;
  i32 pitch;
};

u16 RotateLeft(u16 pattern, i32 count) {
  // Brings any count into 0 to 15; a negative one turns the pattern right, so -1 becomes 15.
  // Turning 0x8001 by 1 gives 0x0003.
  const int n = static_cast<int>(((count % 16) + 16) % 16);
  return n ? static_cast<u16>(pattern << n | pattern >> (16 - n)) : pattern;
}

// Clips a blit against the source bitmap and the clip rectangle. The target
// position comes in relative to the origin and leaves in surface
// coordinates. False when nothing remains.
bool ClipBlit(const CBitmap& bitmap, const TWinRect& clip, TWinPoint origin, i32& x, i32& y, i32& width,
              i32& height, i32& sourceX, i32& sourceY) {
  // A source position left of the bitmap moves the target by the same amount: x = 5, sourceX = -3
  // and width 10 become x = 8, sourceX = 0 and width 7. The steps for y work alike.
  if (sourceX < 0) {
    x -= sourceX;
    width += sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    y -= sourceY;
    height += sourceY;
    sourceY = 0;
  }
  // Oversized requests are cut to what the bitmap has; a source position beyond its edge makes the
  // size zero or negative, which the last line turns into false.
  width = std::min(width, bitmap.GetWidth() - sourceX);
  height = std::min(height, bitmap.GetHeight() - sourceY);
  x += origin.x;
  y += origin.y;
  // What the clip takes off the left is also skipped in the source: with clip.left 20, x = 15 and
  // width 10, five source columns are skipped and five are drawn from x = 20.
  if (x < clip.left) {
    width -= clip.left - x;
    sourceX += clip.left - x;
    x = clip.left;
  }
  if (y < clip.top) {
    height -= clip.top - y;
    sourceY += clip.top - y;
    y = clip.top;
  }
  // Clip edges are inclusive, hence the - 1 and + 1.
  if (x + width - 1 > clip.right) width = clip.right - x + 1;
  if (y + height - 1 > clip.bottom) height = clip.bottom - y + 1;
  return width > 0 && height > 0;
}

// Moves one end of a fixed-point line onto a boundary of one axis, moving
// its other coordinate along the slope.
void MoveEnd(i64& a, i64& b, i64 newA, i64 otherA, i64 otherB) {
  // b must be updated first, as the formula needs the old a. From (0, 0) towards (100, 200),
  // moving a to 50 moves b to 100. The two ends must differ on axis a; ClipAxis ensures this by
  // moving an end just when the other lies across the boundary.
  b += (newA - a) * (otherB - b) / (otherA - a);
  a = newA;
}

// Clips the fixed-point segment to low <= a < high on one axis (b follows the
// slope). False when the segment lies wholly outside.
bool ClipAxis(i64& a1, i64& b1, i64& a2, i64& b2, i64 low, i64 high) {
  // The upper limit is exclusive: callers pass the right or bottom clip edge plus one pixel, so
  // the whole of the last pixel counts as inside.
  if ((a1 < low && a2 < low) || (a1 >= high && a2 >= high)) return false;
  // Ends land one unit, 1/65536 of a pixel, inside the boundary.
  if (a1 < low) MoveEnd(a1, b1, low + 1, a2, b2);
  if (a2 < low) MoveEnd(a2, b2, low + 1, a1, b1);
  if (a1 >= high) MoveEnd(a1, b1, high - 1, a2, b2);
  if (a2 >= high) MoveEnd(a2, b2, high - 1, a1, b1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- CDC

void CDC::OffsetOrigin(i16 dx, i16 dy) {
  // The clip stays where it is on the surface; GetClipRect then reports it shifted the other way.
  // With clip.left 10 and origin 0, a dx of 4 makes it report 6.
  origin.x = static_cast<i16>(origin.x + dx);
  origin.y = static_cast<i16>(origin.y + dy);
}

TWinRect CDC::GetClipRect() const {
  return TWinRect{static_cast<i16>(clip.left - origin.x), static_cast<i16>(clip.top - origin.y),
                  static_cast<i16>(clip.right - origin.x), static_cast<i16>(clip.bottom - origin.y)};
}

void CDC::SetClipRect(const TWinRect& rect) {
  // Replaces the old clip rather than narrowing it, limited just by the bounds. A caller that may
  // not draw outside the current clip has to intersect the two itself, as ForEachTile does. A
  // rectangle outside the bounds leaves an empty clip.
  clip.left = ClampToI16(std::max<i32>(rect.left + origin.x, bounds.left));
  clip.top = ClampToI16(std::max<i32>(rect.top + origin.y, bounds.top));
  clip.right = ClampToI16(std::min<i32>(rect.right + origin.x, bounds.right));
  clip.bottom = ClampToI16(std::min<i32>(rect.bottom + origin.y, bounds.bottom));
}

void CDC::DrawRect(const TWinRect& rect, u32 value, u16 pattern) {
  DrawLine(rect.left, rect.top, rect.right, rect.top, value, pattern);
  // The pattern runs on around the corners. It turns by one less than the side's length because
  // the corner pixel belongs to both sides and gets the same pattern bit from each.
  pattern = RotateLeft(pattern, rect.Width() - 1);
  DrawLine(rect.right, rect.top, rect.right, rect.bottom, value, pattern);
  pattern = RotateLeft(pattern, rect.Height() - 1);
  DrawLine(rect.right, rect.bottom, rect.left, rect.bottom, value, pattern);
  pattern = RotateLeft(pattern, rect.Width() - 1);
  DrawLine(rect.left, rect.bottom, rect.left, rect.top, value, pattern);
}

void CDC::DrawFrame(const TWinRect& rect, const u8* colourA, const u8* colourB) {
  // ColorToPixel may leave its output alone for an unknown pixel type; the lines then use 0.
  u32 a = 0;
  u32 b = 0;
  ColorToPixel(colourA, &a);
  ColorToPixel(colourB, &b);
  // The order settles the shared corners: the right side overwrites the top right corner with b,
  // and the left side, drawn last, sets the bottom left one to a.
  DrawLine(rect.left, rect.top, rect.right, rect.top, a, 0xFFFF);
  DrawLine(rect.right, rect.top, rect.right, rect.bottom, b, 0xFFFF);
  DrawLine(rect.right, rect.bottom, rect.left, rect.bottom, b, 0xFFFF);
  DrawLine(rect.left, rect.bottom, rect.left, rect.top, a, 0xFFFF);
}

void CDC::DrawCursor(const CCursor* cursor, TWinPoint point) {
  if (!cursor || !cursor->image) return;
  // The size is larger than a cursor image needs and stands for the whole image; clipping against
  // the source cuts it down. Subtracting the hot spot places that point of the image on the given
  // position.
  DrawBitmap(cursor->image, static_cast<i16>(point.x - cursor->hotX), static_cast<i16>(point.y - cursor->hotY), 32000,
             32000, 0, 0, cursor->transparent, nullptr);
}

// Calls drawTile with surface coordinates for each tile that touches the visible part of the area.
// The clip is narrowed meanwhile, so tiles may stick out of the area, and is put back at the end;
// drawTile must therefore leave the clip as it finds it.
template <class DrawTile>
void CDC::ForEachTile(const TWinRect& area, const TWinRect& source, i16 phaseX, i16 phaseY, DrawTile drawTile) {
  const i32 tileWidth = source.Width();
  const i32 tileHeight = source.Height();
  // Also keeps the divisions below from dividing by zero.
  if (tileWidth <= 0 || tileHeight <= 0) return;
  const TWinRect saved = clip;
  SetClipRect(area);
  // SetClipRect has dropped the previous clip, so it is applied again here; otherwise tiles could
  // appear outside the caller's clip.
  clip.left = std::max(clip.left, saved.left);
  clip.top = std::max(clip.top, saved.top);
  clip.right = std::min(clip.right, saved.right);
  clip.bottom = std::min(clip.bottom, saved.bottom);
  if (!clip.IsEmpty()) {
    // A phase of either sign moves the grid to the left or up. The anchor is thus never right of
    // the clip, which keeps the remainder below from being negative.
    const i32 anchorX = area.left + origin.x - std::abs(i32{phaseX});
    const i32 anchorY = area.top + origin.y - std::abs(i32{phaseY});
    // Steps back to the tile that covers the clip's left edge. With anchor 7, tile width 8 and
    // clip.left 30 the remainder is 7 and the first tile starts at 23, two tiles after the anchor.
    const i32 firstX = clip.left - (clip.left - anchorX) % tileWidth;
    const i32 firstY = clip.top - (clip.top - anchorY) % tileHeight;
    // Continuing with clip.right 50: (50 - 23) / 8 + 1 = 4 tiles, at 23, 31, 39 and 47.
    const i32 columns = (clip.right - firstX) / tileWidth + 1;
    const i32 rows = (clip.bottom - firstY) / tileHeight + 1;
    for (i32 row = 0; row < rows; ++row) {
      for (i32 column = 0; column < columns; ++column) {
        drawTile(firstX + column * tileWidth, firstY + row * tileHeight, tileWidth, tileHeight);
      }
    }
  }
  clip = saved;
}

void CDC::DrawTiled(const TWinRect& area, const CBitmap* bitmap, const TWinRect& source, u32 transparent,
                    const u8* colourMap, i16 phaseX, i16 phaseY) {
  ForEachTile(area, source, phaseX, phaseY, [&](i32 x, i32 y, i32 width, i32 height) {
    // Tiles come in surface coordinates and DrawBitmap adds the origin again, so it is taken off
    // first.
    DrawBitmap(bitmap, ClampToI16(x - origin.x), ClampToI16(y - origin.y), static_cast<i16>(width),
               static_cast<i16>(height), source.left, source.top, transparent, colourMap);
  });
}

void CDC::DrawFrameTiled(const TWinRect& target, const CBitmap* bitmap, const TWinRect& source, i16 leftWidth,
                         i16 middleWidth, i16 topHeight, i16 middleHeight, u32 transparent, const u8* colourMap) {
  // The right column and the bottom row get what the other two parts leave of the source.
  const i32 rightWidth = source.Width() - leftWidth - middleWidth;
  const i32 bottomHeight = source.Height() - topHeight - middleHeight;
  // Source columns and rows of the nine pieces.
  const i32 sx[3] = {source.left, source.left + leftWidth, source.left + leftWidth + middleWidth};
  const i32 sy[3] = {source.top, source.top + topHeight, source.top + topHeight + middleHeight};
  const i32 sw[3] = {leftWidth, middleWidth, rightWidth};
  const i32 sh[3] = {topHeight, middleHeight, bottomHeight};
  // Target columns and rows: corners at the target's corners, the middle
  // stretch between them.
  const i32 tx[3] = {target.left, target.left + leftWidth, target.right - rightWidth + 1};
  const i32 ty[3] = {target.top, target.top + topHeight, target.bottom - bottomHeight + 1};
  // For a target from 0 to 99 with left and right parts 10 wide, the columns start at 0, 10 and 90
  // and the middle is 80 wide.
  const i32 tw[3] = {leftWidth, tx[2] - tx[1], rightWidth};
  const i32 th[3] = {topHeight, ty[2] - ty[1], bottomHeight};
  auto piece = [&](int column, int row) {
    // Corners are copied once at their own size; sides and centre are filled by repeating their
    // source piece.
    if (column != 1 && row != 1) {
      DrawBitmap(bitmap, ClampToI16(tx[column]), ClampToI16(ty[row]), ClampToI16(sw[column]), ClampToI16(sh[row]),
                 ClampToI16(sx[column]), ClampToI16(sy[row]), transparent, colourMap);
      return;
    }
    const TWinRect area{ClampToI16(tx[column]), ClampToI16(ty[row]), ClampToI16(tx[column] + tw[column] - 1),
                        ClampToI16(ty[row] + th[row] - 1)};
    const TWinRect from{ClampToI16(sx[column]), ClampToI16(sy[row]), ClampToI16(sx[column] + sw[column] - 1),
                        ClampToI16(sy[row] + sh[row] - 1)};
    // When the target is too small for its corners the middle size is zero or negative and the
    // piece is skipped.
    if (!area.IsEmpty()) DrawTiled(area, bitmap, from, transparent, colourMap, 0, 0);
  };
  piece(0, 0);
  piece(1, 0);
  piece(2, 0);
  piece(0, 1);
  piece(1, 1);
  piece(2, 1);
  piece(0, 2);
  piece(1, 2);
  piece(2, 2);
}

// ---------------------------------------------------------------- CMemoryDC

CMemoryDC::CMemoryDC(CBitmap* newBitmap) : bitmap(newBitmap) {
  // The lock lasts as long as this object, so addresses inside the block stay valid between calls.
  // A null pixels pointer means that nothing can be drawn. The bitmap must outlive this object,
  // since the destructor uses it to unlock.
  if (newBitmap && newBitmap->GetPixels()) pixels = static_cast<u8*>(MemHandleLock(newBitmap->GetPixels()));
  if (newBitmap) {
    bounds = TWinRect{0, 0, static_cast<i16>(newBitmap->GetWidth() - 1), static_cast<i16>(newBitmap->GetHeight() - 1)};
  }
  clip = bounds;
  // One filled slot stands for the whole table, so the shared converters are set up when the first
  // surface is made.
  if (!g_PixelConverters[PixelConverterIndex(PIXEL_555, PIXEL_555)]) InitPixelConverters(g_PixelConverters);
}

CMemoryDC::~CMemoryDC() {
  // The count is asked first so that a lock which is already gone is not released a second time.
  if (pixels && MemHandleGetLockCount(bitmap->GetPixels())) MemHandleUnlock(bitmap->GetPixels());
}

void CMemoryDC::ColorToPixel(const u8* colour, u32* pixel) {
  switch (bitmap ? bitmap->GetType() : PIXEL_NONE) {
    case PIXEL_PAL8: {
      // Stays 0 when there is no palette or the search finds nothing.
      u32 index = 0;
      if (bitmap->GetPalette()) (void)bitmap->GetPalette()->FindNearest(colour, &index);
      *pixel = index;
      break;
    }
    case PIXEL_555:
      *pixel = Pixel555(colour[2], colour[1], colour[0]);
      break;
    case PIXEL_565:
      *pixel = Pixel565(colour[2], colour[1], colour[0]);
      break;
    case PIXEL_24:
    case PIXEL_32:
      *pixel = u32{colour[2]} << 16 | u32{colour[1]} << 8 | colour[0];
      break;
    default:
      break;
  }
}

void CMemoryDC::PixelToColor(u32 pixel, u8* colour) {
  switch (bitmap ? bitmap->GetType() : PIXEL_NONE) {
    case PIXEL_PAL8: {
      u32 entry = 0;
      CPalette* palette = bitmap->GetPalette();
      if (!palette || palette->GetEntry(pixel, &entry)) entry = 0;
      colour[0] = static_cast<u8>(entry);
      colour[1] = static_cast<u8>(entry >> 8);
      colour[2] = static_cast<u8>(entry >> 16);
      break;
    }
    case PIXEL_555:
      // Expands 5 bits to near the middle of the 8 values that share them: 0 gives 3 and 31 gives
      // 251. Converting back shifts the added 3 out again, so the pixel value survives the round
      // trip.
      colour[0] = static_cast<u8>((pixel & 0x1F) * 8 + 3);
      colour[1] = static_cast<u8>(((pixel >> 5) & 0x1F) * 8 + 3);
      colour[2] = static_cast<u8>(((pixel >> 10) & 0x1F) * 8 + 3);
      break;
    case PIXEL_565:
      colour[0] = static_cast<u8>((pixel & 0x1F) * 8 + 3);
      // Green has 6 bits here, so the steps are 4 wide: 63 gives 253.
      colour[1] = static_cast<u8>(((pixel >> 5) & 0x3F) * 4 + 1);
      colour[2] = static_cast<u8>(((pixel >> 11) & 0x1F) * 8 + 3);
      break;
    case PIXEL_24:
    case PIXEL_32:
      colour[0] = static_cast<u8>(pixel);
      colour[1] = static_cast<u8>(pixel >> 8);
      colour[2] = static_cast<u8>(pixel >> 16);
      break;
    default:
      break;
  }
}

u32 CMemoryDC::GetPixel(i16 x, i16 y) {
  const i32 px = x + origin.x;
  const i32 py = y + origin.y;
  // Reading is limited by the bounds and not by the clip, unlike writing.
  if (!pixels || !bounds.Contains(px, py)) return PIXEL_INVALID;
  const u8* p = bitmap->GetPixelAddress(px, py);
  u32 value = 0;
  for (int i = 0; i < bitmap->GetBytesPerPixel(); ++i) value |= u32{p[i]} << (8 * i);
  return value;
}

void CMemoryDC::SetPixel(i16 x, i16 y, u32 value) {
  TPixelWriter(bitmap, pixels != nullptr, clip).Put(x + origin.x, y + origin.y, value);
}

void CMemoryDC::FillRect(const TWinRect& rect, u32 value) {
  if (!pixels) return;
  const i32 left = std::max<i32>(rect.left + origin.x, clip.left);
  const i32 top = std::max<i32>(rect.top + origin.y, clip.top);
  const i32 right = std::min<i32>(rect.right + origin.x, clip.right);
  const i32 bottom = std::min<i32>(rect.bottom + origin.y, clip.bottom);
  if (right < left || bottom < top) return;
  const int bytes = bitmap->GetBytesPerPixel();
  u8 one[4];
  // The pixel's bytes are laid out once, lowest first, and then repeated.
  for (int i = 0; i < 4; ++i) one[i] = static_cast<u8>(value >> (8 * i));
  for (i32 y = top; y <= bottom; ++y) {
    // The address is asked for anew in each row because rows may be stored bottom-up.
    u8* p = bitmap->GetPixelAddress(left, y);
    if (bytes == 1) {
      std::memset(p, one[0], size_t(right - left + 1));
      continue;
    }
    for (i32 x = left; x <= right; ++x, p += bytes) std::memcpy(p, one, size_t(bytes));
  }
}

void CMemoryDC::DrawLine(i16 x1, i16 y1, i16 x2, i16 y2, u32 value, u16 pattern) {
  if (clip.IsEmpty()) return;
  // A single point is drawn whatever the pattern says.
  if (x1 == x2 && y1 == y2) {
    SetPixel(x1, y1, value);
    return;
  }
  // 16.16 fixed point at pixel centres, in surface coordinates.
  auto fixed = [](i32 v) { return (i64{v} << 16) + 0x8000; };
  i64 ax = fixed(x1 + origin.x);
  i64 ay = fixed(y1 + origin.y);
  i64 bx = fixed(x2 + origin.x);
  i64 by = fixed(y2 + origin.y);
  // Clipping moves the start; the original is needed later for the phase of the pattern.
  const i64 unclippedX = ax;
  const i64 unclippedY = ay;
  // The ends are clipped in fixed point rather than in whole pixels, so the visible part keeps the
  // slope of the full line.
  if (!ClipAxis(ax, ay, bx, by, i64{clip.left} << 16, (i64{clip.right} + 1) << 16)) return;
  if (!ClipAxis(ay, ax, by, bx, i64{clip.top} << 16, (i64{clip.bottom} + 1) << 16)) return;
  const i64 dx = bx - ax;
  const i64 dy = by - ay;
  // The line advances one pixel at a time along its longer axis, which leaves no gaps; equal
  // lengths go to y.
  const bool majorX = std::abs(dy) < std::abs(dx);
  i64 major = majorX ? ax : ay;
  i64 minor = majorX ? ay : ax;
  const i64 majorEnd = majorX ? bx : by;
  const i64 dMajor = majorX ? dx : dy;
  const i64 dMinor = majorX ? dy : dx;
  const TPixelWriter writer(bitmap, pixels != nullptr, clip);
  // Clipping can shrink the line to a point, and the step below divides by this length.
  if (dMajor == 0) {
    writer.Put(static_cast<i32>(ax >> 16), static_cast<i32>(ay >> 16), value);
    return;
  }
  // The share of a pixel the minor axis moves per major pixel, at most 65536. From (0, 0) to (10,
  // 5) it is 32768: the accumulator starts at 32768 and passes 65536 after the second pixel, so
  // the pixels are (0, 0), (1, 0), (2, 1), (3, 1), (4, 2) and so on.
  const i64 step = 65536 * std::abs(dMinor) / std::abs(dMajor);
  const i32 majorStep = dMajor > 0 ? 1 : -1;
  const i32 minorStep = dMinor >= 0 ? 1 : -1;
  i64 accumulator = minor & 0xFFFF;
  // When the minor coordinate falls, the fraction is mirrored to measure progress in the direction
  // of travel.
  if (minorStep < 0) accumulator = 65536 - accumulator;
  i32 majorPixel = static_cast<i32>(major >> 16);
  i32 minorPixel = static_cast<i32>(minor >> 16);
  const i32 count = std::abs(static_cast<i32>(majorEnd >> 16) - majorPixel) + 1;
  // The pattern keeps its phase: pixels clipped off the start still count.
  const i64 unclippedMajor = majorX ? unclippedX : unclippedY;
  pattern = RotateLeft(pattern, std::abs(majorPixel - static_cast<i32>(unclippedMajor >> 16)));
  for (i32 i = 0; i < count; ++i) {
    // The highest bit decides on the current pixel and the pattern turns left afterwards, so its
    // bits are used from high to low and repeat after 16 pixels.
    if (pattern & 0x8000) {
      if (majorX) {
        writer.Put(majorPixel, minorPixel, value);
      } else {
        writer.Put(minorPixel, majorPixel, value);
      }
    }
    pattern = RotateLeft(pattern, 1);
    majorPixel += majorStep;
    accumulator += step;
    if (accumulator > 65536) {
      accumulator -= 65536;
      minorPixel += minorStep;
    }
  }
}

void CMemoryDC::DrawCircle(i16 x, i16 y, i16 radius, u32 value) {
  // Other pixel formats are ignored.
  if (!bitmap || (bitmap->GetType() != PIXEL_555 && bitmap->GetType() != PIXEL_565) || radius < 0) return;
  const i32 cx = x + origin.x;
  const i32 cy = y + origin.y;
  const TPixelWriter writer(bitmap, pixels != nullptr, clip);
  i32 i = radius;
  i32 d = 0;
  // Walks one eighth of the circle, from k = 0 until the coordinates meet, and mirrors each point
  // eight times. d is k * k + i * i - radius * radius, the error of the current point. Radius 3
  // gives (0, 3), (1, 3) and (2, 2); radius 0 gives the centre.
  for (i32 k = 0; k <= i; ++k) {
    writer.Put(cx + k, cy + i, value);
    writer.Put(cx - k, cy + i, value);
    writer.Put(cx + k, cy - i, value);
    writer.Put(cx - k, cy - i, value);
    writer.Put(cx + i, cy + k, value);
    writer.Put(cx - i, cy + k, value);
    writer.Put(cx + i, cy - k, value);
    writer.Put(cx - i, cy - k, value);
    // f is the error after moving k alone, g after also lowering i; the smaller one in size is
    // taken.
    i32 f = d + 2 * k + 1;
    const i32 g = f - 2 * i + 1;
    if (std::abs(g) < std::abs(f)) {
      --i;
      f = g;
    }
    d = f;
  }
}

void CMemoryDC::CopyBitmap(const CBitmap* source, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY) {
  // Bytes are copied unconverted, so both pixels must have the same size; palette indices keep
  // their numbers even when the palettes differ.
  if (!source || !pixels || !source->GetPixels() || source->GetBitsPerPixel() != bitmap->GetBitsPerPixel()) return;
  i32 tx = x, ty = y, w = width, h = height, sx = sourceX, sy = sourceY;
  if (!ClipBlit(*source, clip, origin, tx, ty, w, h, sx, sy)) return;
  TMemLock lock(source->GetPixels());
  if (!lock) return;
  const size_t rowBytes = size_t(w) * size_t(source->GetBytesPerPixel());
  for (i32 row = 0; row < h; ++row) {
    // Source and target may be the same bitmap, where the two stretches of a row can overlap;
    // memcpy does not allow that.
    std::memmove(bitmap->GetPixelAddress(tx, ty + row), source->GetPixelAddress(sx, sy + row), rowBytes);
  }
}

void CMemoryDC::DrawBitmap(const CBitmap* source, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY,
                           u32 transparent, const u8* colourMap) {
  BlitBitmap(source, g_PixelConverters, x, y, width, height, sourceX, sourceY, transparent, colourMap);
}

TPixelConverter CMemoryDC::ConverterFor(const CBitmap* source, const TPixelConverter* table,
                                        const u8* colourMap) const {
  // A null result tells the callers to draw nothing.
  if (!source || !pixels || !source->GetPixels()) return nullptr;
  // Building a colour map from the palettes works between 8-bit formats only.
  if (colourMap == COLOR_MAP_FROM_PALETTES &&
      (source->GetType() != PIXEL_PAL8 || bitmap->GetType() != PIXEL_PAL8)) {
    return nullptr;
  }
  return FindPixelConverter(table, source->GetType(), bitmap->GetType());
}

void CMemoryDC::BlitClipped(const CBitmap* source, TPixelConverter converter, i32 x, i32 y, i32 width, i32 height,
                            i32 sourceX, i32 sourceY, u32 transparent, const u8* colourMap) {
  // Expects a rectangle already inside both bitmaps, in surface coordinates, with positive sizes;
  // nothing is checked here. The signed pitches let the converter walk down either picture
  // whatever its row order.
  TMemLock lock(source->GetPixels());
  if (!lock) return;
  (void)converter(source->GetPixelAddress(sourceX, sourceY), bitmap->GetPixelAddress(x, y), source->GetPitch(),
                  bitmap->GetPitch(), static_cast<u16>(width), static_cast<u16>(height), transparent, colourMap,
                  source->GetPalette(), bitmap->GetPalette());
}

void CMemoryDC::BlitBitmap(const CBitmap* source, const TPixelConverter* table, i16 x, i16 y, i16 width, i16 height,
                           i16 sourceX, i16 sourceY, u32 transparent, const u8* colourMap) {
  const TPixelConverter converter = ConverterFor(source, table, colourMap);
  // This test must precede the clipping, which reads the source: a null source has no converter
  // and ends here.
  if (!converter) return;
  i32 tx = x, ty = y, w = width, h = height, sx = sourceX, sy = sourceY;
  if (!ClipBlit(*source, clip, origin, tx, ty, w, h, sx, sy)) return;
  BlitClipped(source, converter, tx, ty, w, h, sx, sy, transparent, colourMap);
}

void CMemoryDC::DrawTiled(const TWinRect& area, const CBitmap* source, const TWinRect& sourceRect, u32 transparent,
                          const u8* colourMap, i16 phaseX, i16 phaseY) {
  // Looked up once for the whole area rather than for each tile.
  const TPixelConverter converter = ConverterFor(source, g_PixelConverters, colourMap);
  if (!converter) return;
  // Interior tiles go straight to the converter when the tile lies inside the
  // bitmap; the others are clipped by DrawBitmap.
  const bool tileInBitmap = sourceRect.left >= 0 && sourceRect.top >= 0 && sourceRect.right < source->GetWidth() &&
                            sourceRect.bottom < source->GetHeight();
  ForEachTile(area, sourceRect, phaseX, phaseY, [&](i32 x, i32 y, i32 width, i32 height) {
    // The clip is the one ForEachTile has narrowed. If two opposite corners are inside it, the
    // whole tile is, and the clipping arithmetic can be skipped.
    if (tileInBitmap && clip.Contains(x, y) && clip.Contains(x + width - 1, y + height - 1)) {
      BlitClipped(source, converter, x, y, width, height, sourceRect.left, sourceRect.top, transparent, colourMap);
    } else {
      DrawBitmap(source, ClampToI16(x - origin.x), ClampToI16(y - origin.y), static_cast<i16>(width),
                 static_cast<i16>(height), sourceRect.left, sourceRect.top, transparent, colourMap);
    }
  });
}
