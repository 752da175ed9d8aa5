/*
 * Scales a 5-5-5 bitmap region by area averaging, one axis at a time. ImageScaleRect clips the
 * destination, then BuildSpans lists for each axis which source pixels a destination pixel covers
 * and by how much. The needed source rows are first summed along x into floats, then those sums
 * are combined along y and divided by the footprint's area. Splitting the axes means a source row
 * is scaled once even when several destination rows read it.
 */
#include "engine/render/ImageScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Coverage below this counts as none, from 1 - this on as whole.
constexpr float COVER_EPSILON = 0.0001f;

// One source pixel of a destination pixel's footprint along one axis.
struct TSpanPart {
  // Counted from the bitmap's edge, not from the source rect, so it can index a pixel line
  // directly.
  i32 index;     // source coordinate
  float weight;  // covered fraction, 0..1
};

// The parts of each destination pixel along one axis: first[i] .. first[i + 1]
// index the parts of destination pixel i.
struct TSpans {
  // Holds one entry more than there are pixels, so the last pixel's parts have an end too.
  std::vector<u32> first;
  std::vector<TSpanPart> parts;
};

// Footprints [start + i * factor, start + (i + 1) * factor) for count pixels,
// cut at the source pixels lo..hi.
TSpans BuildSpans(float start, float factor, i32 count, i32 lo, i32 hi) {
  // With start 0, factor 1.5 and two pixels, pixel 0 covers source 0 whole and source 1 by 0.5,
  // pixel 1 covers source 1 by 0.5 and source 2 whole; first becomes 0, 2, 4.
  TSpans spans;
  spans.first.reserve(static_cast<size_t>(count) + 1);
  for (i32 i = 0; i < count; ++i) {
    spans.first.push_back(static_cast<u32>(spans.parts.size()));
    // Worked out from i each time instead of adding factor repeatedly, so rounding errors do not
    // build up along the row.
    const float u0 = start + static_cast<float>(i) * factor;
    const float u1 = u0 + factor;
    const i32 j0 = std::max(lo, static_cast<i32>(std::floor(u0)));
    // The footprint's end is exclusive: an end of exactly 3.0 makes 2 the last source pixel.
    const i32 j1 = std::min(hi, static_cast<i32>(std::ceil(u1)) - 1);
    for (i32 j = j0; j <= j1; ++j) {
      float cover = std::min(u1, static_cast<float>(j + 1)) - std::max(u0, static_cast<float>(j));
      if (cover < COVER_EPSILON) continue;
      // Together with the cut-off above this absorbs float rounding: at factor 1 a pixel gets a
      // single part of weight 1 and is copied unchanged.
      if (cover >= 1.0f - COVER_EPSILON) cover = 1.0f;
      spans.parts.push_back({j, cover});
    }
  }
  spans.first.push_back(static_cast<u32>(spans.parts.size()));
  return spans;
}

}  // namespace

void ImageScaleRect(CBitmap& destination, const TWinRect& destRect, const CBitmap& source, const TWinRect& sourceRect,
                    const TWinRect& clip) {
  if (destination.GetType() != PIXEL_555 || source.GetType() != PIXEL_555 || &destination == &source) return;
  if (destRect.IsEmpty() || sourceRect.IsEmpty()) return;
  // The source rect is the caller's; reading outside the bitmap is refused.
  if (sourceRect.left < 0 || sourceRect.top < 0 || sourceRect.right >= source.GetWidth() ||
      sourceRect.bottom >= source.GetHeight()) {
    return;
  }
  // Taken from the unclipped rects, so clipping chooses which pixels are drawn without changing
  // the scale.
  const float sx = static_cast<float>(sourceRect.Width()) / static_cast<float>(destRect.Width());
  const float sy = static_cast<float>(sourceRect.Height()) / static_cast<float>(destRect.Height());
  const i32 left = std::max({i32{destRect.left}, i32{clip.left}, 0});
  const i32 top = std::max({i32{destRect.top}, i32{clip.top}, 0});
  const i32 right = std::min({i32{destRect.right}, i32{clip.right}, destination.GetWidth() - 1});
  const i32 bottom = std::min({i32{destRect.bottom}, i32{clip.bottom}, destination.GetHeight() - 1});
  if (right < left || bottom < top) return;
  const i32 width = right - left + 1;
  const i32 height = bottom - top + 1;
  // Skips the source share of the columns clipped away: with destRect.left -2, left 0 and sx 2.5,
  // the start moves 5 source pixels to the right.
  const float u0 = static_cast<float>(sourceRect.left) + 1e-6f + static_cast<float>(left - destRect.left) * sx;
  const float v0 = static_cast<float>(sourceRect.top) + 1e-6f + static_cast<float>(top - destRect.top) * sy;
  const TSpans columns = BuildSpans(u0, sx, width, sourceRect.left, sourceRect.right);
  const TSpans rows = BuildSpans(v0, sy, height, sourceRect.top, sourceRect.bottom);

  TMemLock sourceLock(source.GetPixels());
  TMemLock destLock(destination.GetPixels());
  if (!sourceLock || !destLock) return;

  // The source rows a destination row reads, each scaled along x once:
  // three channel sums per destination column.
  const i32 firstRow = rows.parts.empty() ? 0 : rows.parts.front().index;
  // Parts are stored in ascending source order, so front and back bound the rows needed. With no
  // parts, -1 lies below firstRow and the loop below does nothing.
  const i32 lastRow = rows.parts.empty() ? -1 : rows.parts.back().index;
  const size_t rowFloats = static_cast<size_t>(width) * 3;
  std::vector<float> scaled(static_cast<size_t>(std::max(0, lastRow - firstRow + 1)) * rowFloats);
  for (i32 y = firstRow; y <= lastRow; ++y) {
    const u16* line = reinterpret_cast<const u16*>(source.GetPixelAddress(0, y));
    float* out = &scaled[static_cast<size_t>(y - firstRow) * rowFloats];
    for (i32 x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0;
      for (u32 p = columns.first[static_cast<size_t>(x)]; p < columns.first[static_cast<size_t>(x) + 1]; ++p) {
        const TSpanPart& part = columns.parts[p];
        const u16 pixel = line[part.index];
        // Red sits in bits 10 to 14, green in bits 5 to 9 and blue in bits 0 to 4; each is summed
        // apart so that none carries into another.
        r += part.weight * static_cast<float>(pixel >> 10 & 31);
        g += part.weight * static_cast<float>(pixel >> 5 & 31);
        b += part.weight * static_cast<float>(pixel & 31);
      }
      out[x * 3] = r, out[x * 3 + 1] = g, out[x * 3 + 2] = b;
    }
  }

  const float area = sx * sy;
  auto channel = [area](float sum) {
    // The sums are weighted by covered area, so dividing by the footprint's area gives the
    // average, and 0.5 rounds it to nearest. Halving both axes gives area 4: reds 31, 31, 0, 0 sum
    // to 62, and 15.5 becomes 16.
    const i32 value = static_cast<i32>(sum / area + 0.5f);
    // Keeps a value pushed over 31 by rounding from spilling into the neighbouring channel's bits.
    return static_cast<u16>(std::clamp(value, 0, 31));
  };
  std::vector<float> sums(rowFloats);
  for (i32 y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (u32 p = rows.first[static_cast<size_t>(y)]; p < rows.first[static_cast<size_t>(y) + 1]; ++p) {
      const TSpanPart& part = rows.parts[p];
      const float* in = &scaled[static_cast<size_t>(part.index - firstRow) * rowFloats];
      // The row weight multiplies sums already weighted along x, so a source pixel half covered on
      // both axes counts 0.25.
      for (size_t i = 0; i < rowFloats; ++i) sums[i] += part.weight * in[i];
    }
    // The pointer starts at the clipped left edge, so x counts from there, as it does in the
    // column spans.
    u16* line = reinterpret_cast<u16*>(destination.GetPixelAddress(left, top + y));
    for (i32 x = 0; x < width; ++x) {
      line[x] = static_cast<u16>(channel(sums[static_cast<size_t>(x) * 3]) << 10 |
                                 channel(sums[static_cast<size_t>(x) * 3 + 1]) << 5 |
                                 channel(sums[static_cast<size_t>(x) * 3 + 2]));
    }
  }
}
