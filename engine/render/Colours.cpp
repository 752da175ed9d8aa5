/*
 * Keeps the player colour table, derives shades, brings bitmaps to 15 bits and draws outlines of
 * map shapes. LoadPlayerColors rewrites the shared g_PlayerColors in place. Outlines start as map
 * points that are clamped into the map and projected; the resulting list is then closed into a
 * ring, either as stored segments or as lines drawn at once. DrawScreenEllipse stands apart, since
 * it works from a screen point and needs no map.
 */
#include "engine/render/Colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "engine/world/Passability.h"
#include "engine/world/Projection.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/ColorTools.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

// Until the game-play constants are read: thirteen colours far apart.
u32 g_PlayerColors[PLAYER_COLOR_COUNT] = {
    0x00C02020, 0x002040D0, 0x0020A020, 0x00E0C020, 0x00A020C0, 0x0020C0C0, 0x00E07020,
    0x00F0F0F0, 0x00404040, 0x00E080A0, 0x00806020, 0x0080C080, 0x00203080,
};

namespace {

constexpr i32 SHADE_STEPS = 8;
constexpr i32 FACTOR_BASE = 256;
constexpr i32 FACTOR_SPAN = 3744;
constexpr i32 SHADE_LOW = 256;
constexpr i32 SHADE_HIGH = 4000;
// Dividing the span of 3744 by 534 gives exactly 7 in whole numbers, so the highest input reaches
// the last step; 535 would stop at 6.
constexpr i32 SHADE_STEP = 534;
// The engine's dither strength: one 5-bit step spread over the matrix.
constexpr i32 DITHER_STRENGTH = 8;
constexpr double TURN = 6.28;

// Shared by map circles and screen ellipses, so both are cut into the same number of parts for a
// given radius.
i32 CircleSegments(i32 radius) { return radius < 40 ? 16 : radius < 150 ? 32 : 64; }

// Clamping comes first, so a point beyond the map's edge is projected from the edge. A circle that
// hangs over the edge is therefore flattened along it.
TPoint Project(const CVXMap& map, TPoint p) {
  p.ClampToRect(map.GetBounds());
  return MapToScreen(map, p);
}

// A plain cast would wrap 40000 to -25536 and throw the line to the other side; clamping gives
// 32767.
i16 Coord16(i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); }

void Segments(const std::vector<TPoint>& points, std::vector<TSegment>& segments) {
  segments.clear();
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const TPoint& a = points[i];
    // The modulo leads the last point back to the first. With no points the loop doesn't run, so
    // there is no division by zero.
    const TPoint& b = points[(i + 1) % n];
    segments.push_back({a.x, a.y, b.x, b.y});
  }
}

}  // namespace

// ---- Player colours and shades ----

void LoadPlayerColors(const CHashIni& ini) {
  for (i32 i = 0; i < PLAYER_COLOR_COUNT; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "id%d", i + 1);
    u32 colour = 0;
    // A zero result means the key was read. Just the low three bytes are taken from it; the top
    // byte stays the table's own.
    if (!IniReadColor(ini, "PlayerColors", key, colour)) {
      g_PlayerColors[i] = (g_PlayerColors[i] & 0xFF000000u) | (colour & 0x00FFFFFFu);
    }
    u32 entry = g_PlayerColors[i] & 0xFF000000u;
    for (i32 c = 0; c < 3; ++c) {
      const u32 channel = (g_PlayerColors[i] >> (8 * c)) & 0xFF;
      // This runs for entries without a key too, so the defaults are narrowed as well. 0xC0 is
      // 192, which gives 24 and then 197; 197 / 8 is 24 again, so loading twice doesn't shift a
      // colour.
      entry |= ((channel / 8) * 255 / 31) << (8 * c);
    }
    g_PlayerColors[i] = entry;
  }
}

u16 ColourTo555(u32 colour) { return Pixel555(u8(colour >> 16), u8(colour >> 8), u8(colour)); }

u32 ColourFrom555(i32 colour15) {
  u32 bytes = 0;
  for (u32 channel = 0; channel < 3; ++channel) {
    // Bit 15 is ignored. The scaling reaches the full range: field 31 becomes 255 and 16 becomes
    // 131, where a plain shift would end at 248.
    const u32 c = (static_cast<u32>(colour15) >> (5 * channel)) & 31;
    bytes |= (c * 255 / 31) << (8 * channel);
  }
  return bytes;
}

void MakeColourShades(u16 base, u16* shades) {
  // The bytes are in blue, green, red order, and the result is read back in that order below. The
  // shades buffer must hold 64 entries.
  const u8 bgr[3] = {static_cast<u8>((base & 31) << 3), static_cast<u8>(((base >> 5) & 31) << 3),
                     static_cast<u8>(((base >> 10) & 31) << 3)};
  THsv hsv;
  RgbToHsv(hsv, bgr);
  for (i32 k = 0; k < SHADE_STEPS; ++k) {
    for (i32 j = 0; j < SHADE_STEPS; ++j) {
      THsv shade = hsv;
      // Multiplying before dividing keeps the precision. The factor runs from 256 at k = 0 over
      // 790 at k = 1 to 4000 at k = 7, so a value of 2048 becomes 128, 395 and 2000. Hue is left
      // alone.
      shade.value = static_cast<u16>((k * FACTOR_SPAN / 7 + FACTOR_BASE) * hsv.value / 4096);
      shade.saturation = static_cast<u16>((j * FACTOR_SPAN / 7 + FACTOR_BASE) * hsv.saturation / 4096);
      u8 out[4];
      HsvToRgb(out, shade);
      shades[8 * k + j] = Pixel555(out[2], out[1], out[0]);
    }
  }
}

i32 ShadeIndexOf(i32 saturation, i32 value) {
  // Uses the same layout as MakeColourShades, saturation in the low three bits. Saturation 1500
  // gives step 2 and value 4095 is clamped to step 7, so the index is 2 + 56 = 58.
  const i32 s = (std::clamp(saturation, SHADE_LOW, SHADE_HIGH) - SHADE_LOW) / SHADE_STEP;
  const i32 v = (std::clamp(value, SHADE_LOW, SHADE_HIGH) - SHADE_LOW) / SHADE_STEP;
  return s + 8 * v;
}

// ---- Bitmap conversions ----

TErrorId ConvertBitmapTo15(const CBitmap& source, std::unique_ptr<CBitmap>& out, EDither dither) {
  if (source.GetType() != PIXEL_24) return ERR_BADPARAMS;
  auto target = std::make_unique<CBitmap>();
  if (TErrorId err = target->Create(source.GetWidth(), source.GetHeight(), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    return err;
  }
  TMemLock from(source.GetPixels());
  TMemLock to(target->GetPixels());
  // Both locks last until the function returns, so the row addresses below stay usable throughout
  // the loop.
  if (!from || !to) return ERR_LOCKFAIL;
  i8 matrix[64];
  MakeDitherMatrix(matrix, DITHER_STRENGTH);
  // Row by row: either bitmap may store its rows bottom-up.
  for (i32 y = 0; y < source.GetHeight() && source.GetWidth() > 0; ++y) {
    const u8* in = source.GetPixelAddress(0, y);
    u16* row = reinterpret_cast<u16*>(target->GetPixelAddress(0, y));
    if (dither == EDither::ORDERED) {
      // The matrix row follows the picture row; rounding keeps a flat
      // colour's mean.
      if (TErrorId err = DitherTo555(in, reinterpret_cast<u8*>(row), 0, 0, source.GetWidth(), 1, -1,
                                     matrix + 8 * (y & 7), DITHER_ROUND)) {
        return err;
      }
      continue;
    }
    for (i32 x = 0; x < source.GetWidth(); ++x) row[x] = Pixel555(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
  }
  // The first change to out, so the error returns above leave it untouched. Moving the pointer
  // doesn't move the bitmap, which is still locked here.
  out = std::move(target);
  return nullptr;
}

std::unique_ptr<CBitmap> LoadBmpAs15(const char* path, TErrorId* error) {
  // Cleared first so that a null result with no error can stand for an unsupported pixel type. The
  // error pointer itself is optional.
  if (error) *error = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(path, error);
  if (!bitmap) return nullptr;
  if (bitmap->GetType() == PIXEL_555) return bitmap;
  if (bitmap->GetType() != PIXEL_24) return nullptr;
  std::unique_ptr<CBitmap> converted;
  if (TErrorId err = ConvertBitmapTo15(*bitmap, converted, EDither::ORDERED)) {
    if (error) *error = err;
    return nullptr;
  }
  return converted;
}

void MoveBitmapRect(CBitmap& bitmap, i32 sourceX, i32 sourceY, i32 targetX, i32 targetY, i32 width, i32 height) {
  if (bitmap.GetType() != PIXEL_555 && bitmap.GetType() != PIXEL_565) return;
  // Both places are cut to the bitmap by the same amount.
  auto clipStart = [](i32& a, i32& b, i32& size) {
    // Shifting both starts equally keeps each pixel paired with its target: source -3, target 5
    // and size 10 become 0, 8 and 7. The 0 in the list stops positive starts from being moved.
    const i32 cut = std::max({0, -a, -b});
    a += cut, b += cut, size -= cut;
  };
  clipStart(sourceX, targetX, width);
  clipStart(sourceY, targetY, height);
  // Relies on both starts being zero or more by now, so the far edges are cut after the near ones.
  width = std::min({width, bitmap.GetWidth() - sourceX, bitmap.GetWidth() - targetX});
  height = std::min({height, bitmap.GetHeight() - sourceY, bitmap.GetHeight() - targetY});
  if (width <= 0 || height <= 0) return;
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return;
  const size_t bytes = 2 * static_cast<size_t>(width);
  auto moveRow = [&](i32 row) {
    // Source and target may overlap within one row when just x differs, which memcpy doesn't
    // allow.
    std::memmove(bitmap.GetPixelAddress(targetX, targetY + row), bitmap.GetPixelAddress(sourceX, sourceY + row), bytes);
  };
  // A source that starts before the target in row order is copied from its
  // last row upwards, so no row is overwritten before it is read.
  if (sourceY < targetY) {
    for (i32 row = height - 1; row >= 0; --row) moveRow(row);
  } else {
    for (i32 row = 0; row < height; ++row) moveRow(row);
  }
}

// ---- Outlines ----

void RectOutlinePoints(const CVXMap& map, const TRect& rect, std::vector<TPoint>& points) {
  points.clear();
  TPoint topLeft{rect.left, rect.top};
  TPoint bottomRight{rect.right, rect.bottom};
  topLeft.ClampToRect(map.GetBounds());
  bottomRight.ClampToRect(map.GetBounds());
  const i32 left = topLeft.x, top = topLeft.y, right = bottomRight.x, bottom = bottomRight.y;
  // Both edges count, hence the + 1; 64 bits keep the width and its product with 2 * i from
  // overflowing.
  const i64 span = i64{right} - left + 1;
  // i / 16 of the width, rounded half up.
  auto step = [span](i32 i) { return static_cast<i32>((i * span * 2 + 16) / 32); };
  // The points go up the left side, right along the top, down the right side and back along the
  // bottom, and the caller's closing line ends the ring. Step 0 is 0, so the first point of each
  // horizontal run repeats its corner.
  points.push_back(Project(map, {left, bottom}));
  points.push_back(Project(map, {left, top}));
  for (i32 i = 0; i < 16; ++i) points.push_back(Project(map, {left + step(i), top}));
  points.push_back(Project(map, {right, top}));
  points.push_back(Project(map, {right, bottom}));
  for (i32 i = 0; i < 16; ++i) points.push_back(Project(map, {right - step(i), bottom}));
}

void CircleOutlinePoints(const CVXMap& map, i32 centreX, i32 centreY, i32 radius, std::vector<TPoint>& points) {
  points.clear();
  const i32 n = CircleSegments(radius);
  points.push_back(Project(map, {centreX + radius, centreY}));
  for (i32 i = 1; i < n; ++i) {
    const double a = TURN * i / n;
    // The casts cut toward zero: radius 30 has 16 points, and i = 4 gives the angle 1.57 and the
    // offset (0, 29).
    points.push_back(Project(map, {centreX + static_cast<i32>(radius * std::cos(a)),
                                   centreY + static_cast<i32>(radius * std::sin(a))}));
  }
}

void RectOutlineSegments(const CVXMap& map, const TRect& rect, std::vector<TSegment>& segments) {
  std::vector<TPoint> points;
  RectOutlinePoints(map, rect, points);
  Segments(points, segments);
}

void CircleOutlineSegments(const CVXMap& map, i32 centreX, i32 centreY, i32 radius,
                           std::vector<TSegment>& segments) {
  std::vector<TPoint> points;
  CircleOutlinePoints(map, centreX, centreY, radius, points);
  Segments(points, segments);
}

void DrawPolygon(CDC& surface, const std::vector<TPoint>& points, u32 value) {
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[(i + 1) % n];
    // Each coordinate is clamped by itself, so a line with an end outside the 16-bit range changes
    // its slope.
    surface.DrawLine(Coord16(a.x), Coord16(a.y), Coord16(b.x), Coord16(b.y), value, 0xFFFF);
  }
}

void DrawRectOutline(CDC& surface, const CVXMap& map, const TRect& rect, u32 value) {
  std::vector<TPoint> points;
  RectOutlinePoints(map, rect, points);
  DrawPolygon(surface, points, value);
}

void DrawCircleOutline(CDC& surface, const CVXMap& map, i32 centreX, i32 centreY, i32 radius, u32 value) {
  std::vector<TPoint> points;
  CircleOutlinePoints(map, centreX, centreY, radius, points);
  DrawPolygon(surface, points, value);
}

TRect RectOutlineScreenBounds(const CVXMap& map, const TRect& rect) {
  TPoint topLeft{rect.left, rect.top};
  TPoint bottomRight{rect.right, rect.bottom};
  topLeft.ClampToRect(map.GetBounds());
  bottomRight.ClampToRect(map.GetBounds());
  TRect bounds;
  // The bounds start from the shape itself; starting from zeros would stretch them to the screen's
  // origin.
  bounds.left = topLeft.x;
  bounds.right = bottomRight.x;
  bounds.top = std::min(MapToScreen(map, topLeft).y, MapToScreen(map, {bottomRight.x, topLeft.y}).y);
  bounds.bottom = std::max(MapToScreen(map, {topLeft.x, bottomRight.y}).y, MapToScreen(map, bottomRight).y);
  std::vector<TPoint> points;
  RectOutlinePoints(map, rect, points);
  // The corners alone are not enough: terrain along the top or bottom edge can project beyond
  // them, so the points that get drawn are all taken in.
  for (const TPoint& p : points) {
    bounds.left = std::min(bounds.left, p.x);
    bounds.right = std::max(bounds.right, p.x);
    bounds.top = std::min(bounds.top, p.y);
    bounds.bottom = std::max(bounds.bottom, p.y);
  }
  return bounds;
}

TRect CircleScreenRect(const CVXMap& map, i32 centreX, i32 centreY, i32 radius) {
  const TPoint p = Project(map, {centreX, centreY});
  // The rect reaches 104 / 64 = 1.625 radii above and below the centre: radius 40 gives h = 4160,
  // so 65 up and 130 in height. The centre is clamped into the map, but the rect may reach past
  // it.
  const i32 h = radius * 104;
  return {p.x - radius, p.y - h / 64, p.x + radius, p.y - h / 64 + h / 32};
}

i32 DrawScreenEllipse(CDC& surface, i32 centreX, i32 centreY, i32 radius, u32 value) {
  const i32 n = CircleSegments(radius);
  // Starting at angle 0 lets the loop draw each line as soon as its end is known, without a point
  // list. Terrain plays no part, and the count returned includes lines that fall off the surface.
  TPoint previous{centreX + radius, centreY};
  for (i32 i = 1; i <= n; ++i) {
    const double a = TURN * i / n;
    // The shift rounds toward minus infinity, as the projection does.
    const TPoint next{centreX + static_cast<i32>(radius * std::cos(a)),
                      centreY + FlatScreenY(static_cast<i32>(radius * std::sin(a)))};
    surface.DrawLine(Coord16(previous.x), Coord16(previous.y), Coord16(next.x), Coord16(next.y), value, 0xFFFF);
    previous = next;
  }
  return n;
}
