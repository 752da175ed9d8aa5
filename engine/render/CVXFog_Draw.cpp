// Drawing the fog: 16-pixel strips walked down by fog rows, uniform runs
// filled with one value, the rest filled with gradients between the values
// at the block corners; every pixel darkened through the shade tables with
// an ordered dither.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/render/CVXFog.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Values at most this are drawn plain black.
constexpr i32 FOG_BLACK_LIMIT = 1023;

i32 ScreenRowOf(i32 x, i32 mapY) { return CVXVisibleManager::MapToScreen(x, mapY).y; }

// The first fog row boundary below a map y.
i32 NextBoundary(i32 mapY) { return (mapY >> 4 << 4) + FOG_CELL; }

// Fog value bands: runs of rows whose values share a band are filled with one value.
i32 Band(i32 v) { return v >> 9; }

// Eight 16-bit pixels or values, worked on together. A strip is at most 16
// pixels of one aligned group of 16 columns: two lane sets.
using TLanes = u16 __attribute__((vector_size(16)));
using TSignedLanes = i16 __attribute__((vector_size(16)));

// The channel scale of a darkening level (68 k / 31), in lane arithmetic.
constexpr i32 LevelScale(i32 level) { return level * 35 >> 4; }
constexpr bool LevelScalesMatch() {
  for (i32 k = 0; k <= 15; ++k) {
    if (LevelScale(k) != 68 * k / 31) return false;
  }
  return true;
}
static_assert(LevelScalesMatch(), "the lane scale differs from the shade tables");

// Per column of a 16-column group: the channel scale (32 leaves the colour)
// and the bit kept of the pixel (its top bit where the pixel is left as it
// is; darkened pixels lose it, as through the shade tables).
struct TShadeRow {
  TLanes scale[2];
  TLanes keep[2];
};

// Column c shades with fog value f (dither included): unchanged above the
// draw limit, else darkened to level f >> 10.
void SetShade(TShadeRow& row, i32 c, i32 f) {
  const bool left = f > FOG_DRAW_LIMIT;
  row.scale[c >> 3][c & 7] = static_cast<u16>(left ? 32 : LevelScale(f >> 10));
  row.keep[c >> 3][c & 7] = left ? u16{0x8000} : u16{0};
}

// The same for the eight columns of lane set h at once; f is at least 0.
void SetShadeLanes(TShadeRow& row, i32 h, TLanes f) {
  const TLanes left = reinterpret_cast<TLanes>(reinterpret_cast<TSignedLanes>(f) > static_cast<i16>(FOG_DRAW_LIMIT));
  const TLanes scale = (f >> 10) * u16{35} >> 4;
  row.scale[h] = (scale & ~left) | (left & u16{32});
  row.keep[h] = left & u16{0x8000};
}

// Each 5-bit channel times the scale, shifted right by 5.
TLanes Darken(TLanes p, TLanes scale, TLanes keep) {
  const TLanes r = (p >> 10) & u16{31}, g = (p >> 5) & u16{31}, b = p & u16{31};
  return ((r * scale >> 5) << 10) | ((g * scale >> 5) << 5) | (b * scale >> 5) | (p & keep);
}

// Shades a whole group of 16 pixels.
void ShadeGroup(u16* pixels, const TShadeRow& row) {
  TLanes a, b;
  std::memcpy(&a, pixels, sizeof a);
  std::memcpy(&b, pixels + 8, sizeof b);
  a = Darken(a, row.scale[0], row.keep[0]);
  b = Darken(b, row.scale[1], row.keep[1]);
  std::memcpy(pixels, &a, sizeof a);
  std::memcpy(pixels + 8, &b, sizeof b);
}

// Shades the pixels of screen columns x1 to x2 - 1 (one group of 16) that
// start at line; a part of a group through a copy of the whole group.
void ShadeSpan(u16* line, i32 x1, i32 x2, const TShadeRow& row) {
  const i32 n = x2 - x1;
  if (n == 16) {
    ShadeGroup(line, row);
    return;
  }
  u16 columns[16] = {};
  const i32 first = x1 & 15;
  std::memcpy(columns + first, line, static_cast<size_t>(n) * 2);
  ShadeGroup(columns, row);
  std::memcpy(line, columns + first, static_cast<size_t>(n) * 2);
}

}  // namespace

// The surface's locked 16-bit pixels in screen coordinates.
struct CVXFog::TSurfacePixels {
  u8* base = nullptr;
  i32 pitch = 0;  // bytes between rows, always positive here
  bool bottomUp = false;
  i32 height = 0;
  i32 ox = 0;  // bitmap x of screen x 0
  i32 oy = 0;
  // The dither offsets of each row as lanes: signed, and with the negative
  // ones as 0.
  TLanes ditherSigned[8][2];
  TLanes ditherPositive[8][2];
  // The shade rows of the value of the last uniform fill; -1 before one.
  i32 uniformValue = -1;
  TShadeRow uniformRows[8];

  // The row of screen y; index it with the screen x plus ox.
  u16* Line(i32 sy) const {
    const i32 by = sy + oy;
    const i32 row = bottomUp ? height - 1 - by : by;
    return reinterpret_cast<u16*>(base + static_cast<std::ptrdiff_t>(row) * pitch);
  }
};

void CVXFog::Draw(CDC& surface, TVXZBinEntry&) {
  if ((!visible && !explvisible) || !HasBuffers()) return;
  CBitmap* bitmap = surface.GetBitmap();
  if (!bitmap || bitmap->GetBitsPerPixel() != 16) return;
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return;
  const TWinPoint o = surface.GetOrigin();
  const TWinRect clip = surface.GetClipRect();
  TSurfacePixels pixels;
  pixels.base = lock.Get();
  pixels.pitch = std::abs(i32{bitmap->GetPitch()});
  pixels.bottomUp = bitmap->GetPitch() < 0;
  pixels.height = bitmap->GetHeight();
  pixels.ox = o.x;
  pixels.oy = o.y;
  for (i32 r = 0; r < 8; ++r) {
    for (i32 c = 0; c < 16; ++c) {
      pixels.ditherSigned[r][c >> 3][c & 7] = static_cast<u16>(DitherSigned(r, c));
      pixels.ditherPositive[r][c >> 3][c & 7] = static_cast<u16>(DitherPositive(r, c));
    }
  }
  // The clip, kept inside the bitmap.
  const i32 l = std::max<i32>(clip.left, -o.x), r = std::min<i32>(clip.right, bitmap->GetWidth() - 1 - o.x);
  const i32 t = std::max<i32>(clip.top, -o.y), b = std::min<i32>(clip.bottom, bitmap->GetHeight() - 1 - o.y);
  if (l > r || t > b) return;
  for (i32 x1 = l; x1 <= r;) {
    const i32 x2 = std::min((x1 & ~15) + 16, r + 1);
    DrawStrip(pixels, x1, x2, t, b);
    x1 = x2;
  }
}

void CVXFog::DrawStrip(TSurfacePixels& pixels, i32 x1, i32 x2, i32 top, i32 bottom) const {
  // The map points under the strip's top corners: the running top values of
  // the fill and the first fog row boundary below each edge.
  const i32 mapLeft = CVXVisibleManager::ScreenToMap(x1, top).y;
  const i32 mapRight = CVXVisibleManager::ScreenToMap(x2, top).y;
  i32 vl = ValueAt(x1, mapLeft), vr = ValueAt(x2, mapRight);
  i32 hl = NextBoundary(mapLeft), hr = NextBoundary(mapRight);
  i32 sy = top;
  while (sy <= bottom) {
    // A run of at least two fog rows in the same band at both edges gets one
    // uniform fill down to the last boundary of the run.
    if (Band(vl) == Band(vr)) {
      i32 rows = 0, nl = hl, nr = hr;
      while (std::min(ScreenRowOf(x1, nl), ScreenRowOf(x2, nr)) <= bottom && Band(ValueAt(x1, nl)) == Band(vl) &&
             Band(ValueAt(x2, nr)) == Band(vr)) {
        ++rows;
        nl += FOG_CELL;
        nr += FOG_CELL;
      }
      if (rows >= 2) {
        const i32 end = std::min({ScreenRowOf(x1, nl - FOG_CELL), ScreenRowOf(x2, nr - FOG_CELL), bottom});
        if (end >= sy) {
          FillUniform(pixels, x1, x2, sy, end, vl);
          sy = end + 1;
        }
        hl = nl;
        hr = nr;
        continue;
      }
    }
    // A gradient block down to the boundary that reaches the screen first;
    // the other edge's point is found on that screen row.
    const i32 ml = ScreenRowOf(x1, hl), mr = ScreenRowOf(x2, hr);
    i32 end = std::min(ml, mr);
    i32 bottomLeft = hl, bottomRight = hr;
    if (end > bottom) {
      end = bottom;
      bottomLeft = CVXVisibleManager::ScreenToMapNear(x1, bottom, hl).y;
      bottomRight = CVXVisibleManager::ScreenToMapNear(x2, bottom, hr).y;
    } else if (ml < mr) {
      bottomRight = CVXVisibleManager::ScreenToMapNear(x2, end, hr).y;
    } else if (mr < ml) {
      bottomLeft = CVXVisibleManager::ScreenToMapNear(x1, end, hl).y;
    }
    const i32 bl = ValueAt(x1, bottomLeft), br = ValueAt(x2, bottomRight);
    if (end >= sy) {
      FillGradient(pixels, x1, x2, sy, end, vl, vr, bl, br);
    } else {
      vl = bl, vr = br;
    }
    sy = std::max(sy, std::min(ml, mr) + 1);
    hl += FOG_CELL;
    hr += FOG_CELL;
  }
}

void CVXFog::FillUniform(TSurfacePixels& pixels, i32 x1, i32 x2, i32 y1, i32 y2, i32 v) const {
  if (v > FOG_DRAW_LIMIT || x1 >= x2) return;
  if (v <= FOG_BLACK_LIMIT) {
    for (i32 sy = y1; sy <= y2; ++sy) std::fill_n(pixels.Line(sy) + (x1 + pixels.ox), x2 - x1, u16{0});
    return;
  }
  // One value: the shade of each dither entry is fixed, so the eight rows
  // of the dither table give eight rows of channel scales (kept for the
  // next fill of the same value).
  if (pixels.uniformValue != v) {
    for (i32 r = 0; r < 8; ++r) {
      for (i32 c = 0; c < 16; ++c) SetShade(pixels.uniformRows[r], c, v + DitherSigned(r, c));
    }
    pixels.uniformValue = v;
  }
  for (i32 sy = y1; sy <= y2; ++sy) ShadeSpan(pixels.Line(sy) + (x1 + pixels.ox), x1, x2, pixels.uniformRows[sy & 7]);
}

void CVXFog::FillGradient(TSurfacePixels& pixels, i32 x1, i32 x2, i32 y1, i32 y2, i32& topLeft, i32& topRight,
                          i32 bottomLeft, i32 bottomRight) const {
  if (topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight) {
    FillUniform(pixels, x1, x2, y1, y2, topLeft);
  } else if (x1 < x2) {
    const i32 rows = y2 - y1 + 1;
    const i32 stepLeft = (bottomLeft - topLeft) / rows, stepRight = (bottomRight - topRight) / rows;
    const bool allLit = std::min({topLeft, topRight, bottomLeft, bottomRight}) > FOG_BLACK_LIMIT;
    const TLanes(*offsets)[2] = allLit ? pixels.ditherSigned : pixels.ditherPositive;
    // The strip lies within one aligned group of 16 columns; first is the
    // column of x1 in it. The value of column c is left + (c - first) * step.
    const i32 first = x1 & 15;
    TLanes fromFirst[2];
    for (i32 c = 0; c < 16; ++c) fromFirst[c >> 3][c & 7] = static_cast<u16>(c - first);
    const i32 width = x2 - x1;
    i32 left = topLeft, right = topRight;
    for (i32 sy = y1; sy <= y2; ++sy, left += stepLeft, right += stepRight) {
      const i32 step = (right - left) / width;
      const TLanes* o = offsets[sy & 7];
      TShadeRow shade;
      for (i32 h = 0; h < 2; ++h) {
        // Every value stays within 0 .. 0x3E00 + 512, so 16-bit lanes hold
        // them; lanes outside the strip may wrap and are not written.
        const TLanes f = static_cast<u16>(left) + fromFirst[h] * static_cast<u16>(step) + o[h];
        SetShadeLanes(shade, h, f);
      }
      ShadeSpan(pixels.Line(sy) + (x1 + pixels.ox), x1, x2, shade);
    }
  }
  topLeft = bottomLeft;
  topRight = bottomRight;
}
