// The terrain's pixels: flat composition of textures through transition masks,
// then the relief warp with lighting.
#include <algorithm>
#include <cstring>

#include "engine/render/CVXTerrainView.h"
#include "engine/world/Projection.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

// The runs of a screen column's pixels go the same way whatever the pixels
// hold (their lengths come from the relief, decided outside them): a coverage
// build gives them no hooks, which cost more per pixel than the pixel's copy.
#if defined(__clang__)
#define ZV_PIXEL_RUN __attribute__((no_sanitize("coverage")))
#else
#define ZV_PIXEL_RUN
#endif

namespace {

constexpr i32 STRIP_WIDTH = 32;

// The texture rows of projected rows q, q + 1, ... in the type's current
// frame (frames wrap their rows; the last texture row stands in below the
// texture), and each row's pixels x0..x1 (x1 - x0 < 32) of the repeated texture.
class TTextureRows {
 public:
  TTextureRows(const TVXTerrainType& of, i32 q, i32 x0, i32 x1)
      : type(of), width(of.GetTextureWidth()), start(x0 % width), count(x1 - x0 + 1) {
    height = of.frameHeight > 0 ? of.frameHeight : 1;
    base = std::clamp(of.frame, 0, std::max(of.frames - 1, 0)) * height;
    offset = ((q % height) + height) % height;
    last = of.GetTextureHeight() - 1;
    direct = of.texels && start + count <= width;
  }
  // Copies the current row's run into out and moves to the next row.
  void Take(u16* out) {
    const i32 row = std::min(base + offset, last);
    if (direct) {
      const u8* from = type.texels + static_cast<std::ptrdiff_t>(row) * type.texelPitch + 2 * start;
      // The whole strip's width is the usual run: a copy of known size.
      if (count == STRIP_WIDTH) {
        std::memcpy(out, from, 2 * STRIP_WIDTH);
      } else {
        std::memcpy(out, from, 2 * static_cast<size_t>(count));
      }
    } else {
      for (i32 k = 0; k < count; ++k) out[k] = type.TexelAt((start + k) % width, row);
    }
    Skip();
  }
  void Skip() {
    if (++offset == height) offset = 0;
  }

 private:
  const TVXTerrainType& type;
  i32 width, start, count;
  i32 height = 1, base = 0, offset = 0, last = 0;
  bool direct = false;
};

// The blend of a new texel n over p at opacity a (0..31), each 5-bit channel
// (t + (t >> 5)) >> 5 with t = n * a + p * (31 - a) + 16. The three channels
// work side by side in 10-bit fields of one word (red 10, green 21, blue 0):
// no field exceeds 1007, so none spills into the next.
inline u16 BlendPixel(u16 n, u16 p, u32 a) {
  constexpr u32 FIELDS = 0x03E07C1F;
  constexpr u32 LOW5 = 0x1F | 0x1F << 10 | 0x1Fu << 21;
  constexpr u32 ROUND = 16 | 16 << 10 | 16u << 21;
  const u32 wn = (n | static_cast<u32>(n) << 16) & FIELDS;
  const u32 wp = (p | static_cast<u32>(p) << 16) & FIELDS;
  const u32 t = wn * a + wp * (31 - a) + ROUND;
  const u32 r = ((t + ((t >> 5) & LOW5)) >> 5) & LOW5;
  return static_cast<u16>((r & 0x7C1F) | (r >> 16 & 0x03E0));
}

// Eight 5-5-5 pixels or opacities, worked on together.
using TBlendLanes = u16 __attribute__((vector_size(16)));

// BlendPixel on eight pixels at once: each channel's t stays below 1024, so
// 16-bit lanes hold it.
inline TBlendLanes BlendLanes(TBlendLanes n, TBlendLanes p, TBlendLanes a) {
  const TBlendLanes rest = u16{31} - a;
  TBlendLanes out = {};
  for (const u16 shift : {u16{0}, u16{5}, u16{10}}) {
    const TBlendLanes t = (n >> shift & u16{31}) * a + (p >> shift & u16{31}) * rest + u16{16};
    out |= ((t + (t >> 5)) >> 5) << shift;
  }
  return out;
}

// Blends eight texels over eight pixels of a line at the opacities a[0..7]
// as the quad rule does: a quad of zero opacities leaves its pixels as they
// are (top bit included), any other quad takes the blend.
inline void BlendEight(u16* line, const u16* texture, const u8* a) {
  u32 low, high;
  std::memcpy(&low, a, 4);
  std::memcpy(&high, a + 4, 4);
  if ((low | high) == 0) return;
  TBlendLanes n, p;
  std::memcpy(&n, texture, sizeof n);
  std::memcpy(&p, line, sizeof p);
  if (low == 0x1F1F1F1F && high == 0x1F1F1F1F) {
    n &= u16{0x7FFF};
    std::memcpy(line, &n, sizeof n);
    return;
  }
  const TBlendLanes opacity = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
  const TBlendLanes blended = BlendLanes(n, p, opacity);
  if (low != 0) std::memcpy(line, &blended, 8);
  if (high != 0) std::memcpy(line + 4, reinterpret_cast<const u16*>(&blended) + 4, 8);
}

// One screen column's run of rows: row i takes the strip texel of row
// (position + i * step) >> 8 (position is never negative), its unused top bit
// cleared. Rows are pitch apart in the buffer.
ZV_PIXEL_RUN inline void CopyColumnRun(u16* target, std::ptrdiff_t stride, const u16* source, u32 position, u32 step, i32 n) {
  for (; n > 0; --n, target += stride, position += step) *target = source[(position >> 8) * STRIP_WIDTH] & 0x7FFF;
}

// The same through one light level's tables (red by its five bits, green and
// blue by their ten).
ZV_PIXEL_RUN inline void LightColumnRun(u16* target, std::ptrdiff_t stride, const u16* source, u32 position, u32 step, i32 n,
                           const u16* red, const u16* greenBlue) {
  for (; n > 0; --n, target += stride, position += step) {
    const u32 pixel = source[(position >> 8) * STRIP_WIDTH];
    *target = static_cast<u16>(red[pixel >> 10 & 31] | greenBlue[pixel & 0x3FF]);
  }
}

}  // namespace

void CVXTerrainView::ComposeFlatStrip(u16* out, i32 rows, i32 x0, i32 x1, i32 top, i32 bottom) const {
  const i32 base = FlatScreenY(top);
  for (i32 y = top; y <= bottom;) {
    const i32 next = std::min((y & ~63) + 64, bottom + 1);
    const i32 at = FlatScreenY(y) - base;
    const i32 n = std::min(FlatScreenY(next) - FlatScreenY(y), rows - at);
    if (n > 0) ComposeTilePiece(out + static_cast<std::ptrdiff_t>(at) * STRIP_WIDTH, x0, x1, y, n);
    y = next;
  }
  g_TerrainViewHost->DrawOverlays(out, rows, base, TRect{x0, top, x1, bottom});
}

void CVXTerrainView::ComposeTilePiece(u16* out, i32 x0, i32 x1, i32 y, i32 rows) const {
  const i32 tx = x0 & ~63;
  const i32 ty = y & ~63;
  const i32 rx = tx + 64 > mapRect.right ? tx : tx + 64;
  const i32 by = ty + 64 > mapRect.bottom ? ty : ty + 64;
  const u32 corner[4] = {TypeAt(tx, ty), TypeAt(rx, ty), TypeAt(rx, by), TypeAt(tx, by)};
  // The base is the smallest type, but medium water lies under others only
  // when the tile is all medium and deep water.
  u32 base = std::min({corner[0], corner[1], corner[2], corner[3]});
  if (base == TERRAIN_MEDIUM_WATER) {
    u32 other = 256;
    for (u32 c : corner) {
      if (c != TERRAIN_MEDIUM_WATER && c != TERRAIN_DEEP_WATER) other = std::min(other, c);
    }
    if (other != 256) {
      base = 256;
      for (u32 c : corner) {
        if (c >= TERRAIN_DEEP_WATER) base = std::min(base, c);
      }
    }
  }
  const i32 q = FlatScreenY(y);
  DrawTexture(out, types[base], x0, x1, q, rows);

  // Every other type of the corners through its mask: land first, then medium,
  // then deep water.
  u32 others[4];
  u32 count = 0;
  for (u32 c : corner) {
    if (c != base && std::find(others, others + count, c) == others + count) others[count++] = c;
  }
  auto pass = [](u32 k) { return k == TERRAIN_MEDIUM_WATER ? 1u : k == TERRAIN_DEEP_WATER ? 2u : 0u; };
  for (u32 i = 1; i < count; ++i) {
    for (u32 j = i; j > 0; --j) {
      const u32 a = others[j - 1], b = others[j];
      if (pass(a) < pass(b) || (pass(a) == pass(b) && a < b)) break;
      others[j - 1] = b, others[j] = a;
    }
  }
  const i32 rowParity = (y / 64) & 1;
  // The mask's row of the strip's first row, counted from the tile's own
  // first projected row: a strip that starts halfway down the tile reads the
  // rows a strip from the tile's top reads there.
  const i32 maskRow = q - FlatScreenY(y & ~63);
  for (u32 n = 0; n < count; ++n) {
    const u32 k = others[n];
    const u32 m = (corner[0] == k) * 8u | (corner[1] == k) * 4u | (corner[2] == k) * 2u | (corner[3] == k) * 1u;
    const TVXTerrainType& type = types[k];
    auto maskOf = [&](i32 set) -> const TVXTerrainMask* {
      const i32 s = set + rowParity;
      if (s < 0 || s >= static_cast<i32>(MASK_SETS)) return nullptr;
      return GetMask(static_cast<u32>(s) * MASKS_PER_SET + (m ^ 15));
    };
    if (const TVXTerrainMask* mask = maskOf(type.transition)) BlendTexture(out, type, *mask, x0, x1, q, maskRow, rows);
    if (type.transitionTerrain >= 0 && type.transitionTerrain < static_cast<i32>(CVXTerrainTypeList::COUNT)) {
      const TVXTerrainType& over = types[static_cast<u32>(type.transitionTerrain)];
      const i32 set = type.animateTransition ? 4 + 2 * static_cast<i32>(static_cast<u32>(frame) % 14) : over.transition;
      if (const TVXTerrainMask* mask = maskOf(set)) BlendTexture(out, over, *mask, x0, x1, q, maskRow, rows);
    }
  }
}

void CVXTerrainView::DrawTexture(u16* out, const TVXTerrainType& type, i32 x0, i32 x1, i32 q, i32 rows) const {
  const i32 count = x1 - x0 + 1;
  const i32 column = x0 & 31;
  if (!type.HasTexture() || type.GetTextureWidth() <= 0) {
    // A type without a texture draws as its flat colour.
    for (i32 j = 0; j < rows; ++j) std::fill_n(out + j * STRIP_WIDTH + column, count, type.minimapColour);
    return;
  }
  TTextureRows texture(type, q, x0, x1);
  for (i32 j = 0; j < rows; ++j) texture.Take(out + j * STRIP_WIDTH + column);
}

void CVXTerrainView::BlendTexture(u16* out, const TVXTerrainType& type, const TVXTerrainMask& mask, i32 x0, i32 x1,
                                  i32 q, i32 maskRow, i32 rows) const {
  if (!type.HasTexture() || type.GetTextureWidth() <= 0 || mask.width <= 0 || mask.height <= 0) return;
  const i32 count = x1 - x0 + 1;
  const i32 column = x0 & 31;
  u16 texture[STRIP_WIDTH];
  TTextureRows rowsOf(type, q, x0, x1);
  for (i32 j = 0; j < rows; ++j) {
    const u8* opacity = mask.Row(std::min(maskRow + j, mask.height - 1));
    if (opacity[0] == TVXTerrainMask::MASK_ROW_SKIP) {
      rowsOf.Skip();
      continue;
    }
    u16* line = out + j * STRIP_WIDTH + column;
    rowsOf.Take(texture);
    if (opacity[0] == TVXTerrainMask::MASK_ROW_COPY) {
      std::memcpy(line, texture, 2 * static_cast<size_t>(count));
      continue;
    }
    const i32 mx = x0 % mask.width;
    if (mx + count <= mask.width) {
      const u8* a = opacity + mx;
      // Four pixels at a time; a quad of zero opacities stays as it is, one
      // of full opacities takes the texels (as the blend gives them: without
      // the unused top bit).
      i32 k = 0;
      for (; k + 8 <= count; k += 8) BlendEight(line + k, texture + k, a + k);
      for (; k + 4 <= count; k += 4) {
        u32 quad;
        std::memcpy(&quad, a + k, 4);
        if (quad == 0) continue;
        if (quad == 0x1F1F1F1F) {
          for (i32 e = k; e < k + 4; ++e) line[e] = texture[e] & 0x7FFF;
          continue;
        }
        for (i32 e = k; e < k + 4; ++e) line[e] = BlendPixel(texture[e], line[e], a[e]);
      }
      for (; k < count; ++k) line[k] = BlendPixel(texture[k], line[k], a[k]);
    } else {
      for (i32 k = 0; k < count; ++k) line[k] = BlendPixel(texture[k], line[k], opacity[(mx + k) % mask.width]);
    }
  }
}

void CVXTerrainView::Relief(const u16* in, i32 stripRows, i32 x0, i32 x1, i32 top, i32 bottom, i32 t, i32 b) {
  const i32 nx = x0 / 32;
  const i32 offset = x0 & 31;
  const i32 topFlat = FlatScreenY88(top);
  const i32 count = x1 - x0 + 1;
  const i32 column = x0 & 31;
  // Per screen column, the first row not drawn yet: cells follow each other
  // down the column, so only rows above the first and below the last stay
  // uncovered (they are blackened).
  i32 covered[STRIP_WIDTH];
  std::fill_n(covered, count, t);
  auto cover = [&](i32 k, i32 from, i32 to) {
    if (from > covered[k]) ClearRect(x0 + k, covered[k], x0 + k, from - 1);
    covered[k] = std::max(covered[k], to);
  };
  for (i32 a = top; a <= bottom; a += 32) {
    const i32 ny = a / 32;
    const i32 h00 = static_cast<i32>(NodeHeight(nx, ny)), h10 = static_cast<i32>(NodeHeight(nx + 1, ny));
    const i32 h01 = static_cast<i32>(NodeHeight(nx, ny + 1)), h11 = static_cast<i32>(NodeHeight(nx + 1, ny + 1));
    const i32 l00 = static_cast<i32>(NodeLight(nx, ny)), l10 = static_cast<i32>(NodeLight(nx + 1, ny));
    const i32 l01 = static_cast<i32>(NodeLight(nx, ny + 1)), l11 = static_cast<i32>(NodeLight(nx + 1, ny + 1));
    const i32 flatTop = FlatScreenY88(a);
    const i32 flatBottom = FlatScreenY88(a + 32);
    const i32 g = flatBottom - flatTop;
    const i32 d = flatTop - topFlat;
    const i32 dE = (h00 - h10) * 8, dF = (h01 - h11) * 8;
    const i32 dA = (l10 - l00) * 8, dB = (l11 - l01) * 8;
    i32 e = flatTop - h00 * 256 + dE * offset;
    i32 f = flatBottom - h01 * 256 + dF * offset;
    i32 lightTop = l00 * 256 + dA * offset;
    i32 lightBottom = l01 * 256 + dB * offset;
    const i32 n16 = static_cast<i32>(LIGHT_NEUTRAL);
    if (h00 == h10 && h00 == h01 && h00 == h11 && l00 == n16 && l10 == n16 && l01 == n16 && l11 == n16) {
      // Flat and neutrally lit: strip rows are copied one to one.
      i32 row = e >> 8;
      i32 source = d >> 8;
      const i32 end = std::min({f >> 8, b + 1, row + stripRows - source});
      if (row < t) {
        source += t - row;
        row = t;
      }
      if (row >= end) continue;
      for (i32 k = 0; k < count; ++k) cover(k, row, end);
      for (; row < end; ++row, ++source) {
        std::memcpy(At(x0, row), in + source * STRIP_WIDTH + column, 2 * static_cast<size_t>(count));
      }
      continue;
    }
    for (i32 k = 0; k < count; ++k) {
      const i32 rowTop = e >> 8;
      const i32 rowBottom = f >> 8;
      if (rowTop < rowBottom) [&] {
        const i32 span = rowBottom - rowTop;
        const i32 step = g / span;
        const i32 lightStep = (lightBottom - lightTop) / span;
        i32 position = d;
        i32 light = lightTop;
        i32 row = rowTop;
        if (row < t) {
          position += step * (t - row);
          light += lightStep * (t - row);
          row = t;
        }
        const i32 end = std::min(rowBottom, b + 1);
        if (row >= end) return;
        cover(k, row, end);
        // The buffer's rows are 2-byte aligned; the pitch is kept in a local
        // so that the stores need not reload it.
        u16* target = reinterpret_cast<u16*>(At(x0 + k, row));
        const std::ptrdiff_t stride = pitch / 2;
        const u16* source = in + column + k;
        // The light stays between its two node levels (0..31): the steps are
        // rounded towards zero and taken fewer times than the span. The
        // source row only grows down the column, so when the last row drawn
        // reads inside the composed rows, every row does.
        if (((position + step * (end - 1 - row)) >> 8) < stripRows) {
          // Runs of rows at one light level, each through that level's table
          // (level 16 changes nothing but the unused top bit).
          while (row < end) {
            const i32 level = light >> 8;
            i32 run = end - row;
            if (lightStep > 0) {
              run = std::min(run, ((level + 1) * 256 - light + lightStep - 1) / lightStep);
            } else if (lightStep < 0) {
              run = std::min(run, (light - level * 256) / -lightStep + 1);
            }
            if (level == static_cast<i32>(LIGHT_NEUTRAL)) {
              CopyColumnRun(target, stride, source, static_cast<u32>(position), static_cast<u32>(step), run);
            } else {
              LightColumnRun(target, stride, source, static_cast<u32>(position), static_cast<u32>(step), run,
                             lightTables.red[static_cast<u32>(level)].data(),
                             lightTables.greenBlue[static_cast<u32>(level)].data());
            }
            row += run;
            target += stride * run;
            position += step * run;
            light += lightStep * run;
          }
          return;
        }
        for (; row < end; ++row, target += stride) {
          const i32 at = position >> 8;
          if (at >= stripRows) {
            // Past the composed rows (only with heights outside their range).
            ClearRect(x0 + k, row, x0 + k, end - 1);
            break;
          }
          const u32 level = static_cast<u32>(std::clamp(light >> 8, 0, static_cast<i32>(LIGHT_LEVELS) - 1));
          *target = LightPixel(source[at * STRIP_WIDTH], level);
          position += step;
          light += lightStep;
        }
      }();
      e += dE;
      f += dF;
      lightTop += dA;
      lightBottom += dB;
    }
  }
  for (i32 k = 0; k < count; ++k) cover(k, b + 1, b + 1);
}
