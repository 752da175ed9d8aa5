/*
 * Shrinks the colours of a picture, either to an adaptive palette or to 5-5-5 pixels. For a
 * palette, the histogram functions turn locked pixels into counted distinct colours,
 * QuantiseColours cuts that list into boxes, and PaletteFromBoxes copies each box's mean into the
 * entry of the same index. Boxes are index ranges into the caller's colour list, so that list must
 * keep its order for as long as the ranges are used. Dithering is a separate path:
 * BuildDitherMatrix fills 64 offsets that DitherTo15Bit adds before it cuts channels to five bits.
 */
#include "engine/render/ColourSpace.h"

#include <algorithm>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

namespace {


u32 Channel(u32 colour, i32 channel) { return (colour >> (8 * channel)) & 0xFF; }

// Sorts and counts raw colours.
std::vector<TColourCount> CountColours(std::vector<u32>& values) {
  // Sorting puts equal values side by side, so comparing with the last entry is enough: 5, 3, 5
  // becomes 3 once and 5 twice.
  std::sort(values.begin(), values.end());
  std::vector<TColourCount> colours;
  for (u32 value : values) {
    if (colours.empty() || colours.back().colour != value) colours.push_back({value, 0});
    ++colours.back().count;
  }
  return colours;
}

// Pixels are copied out through read, which gets a row address and x. The address is asked for per
// row, so the bitmap's row order and padding don't matter.
template <class Read>
std::vector<TColourCount> Histogram(const CBitmap& bitmap, Read read) {
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return {};
  std::vector<u32> values;
  values.reserve(static_cast<size_t>(bitmap.GetWidth()) * static_cast<size_t>(bitmap.GetHeight()));
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    const u8* row = bitmap.GetPixelAddress(0, y);
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) values.push_back(read(row, x));
  }
  return CountColours(values);
}

// The weighted mean colour of a box's members, rounded.
u32 MeanColour(const std::vector<TColourCount>& colours, const TColourBox& box) {
  // The sums need 64 bits: 255 times a count passes 32 bits at about 16.8 million pixels.
  u64 sums[3] = {0, 0, 0};
  u64 weight = 0;
  for (u32 i = box.first; i < box.first + box.length; ++i) {
    for (i32 c = 0; c < 3; ++c) sums[c] += u64{Channel(colours[i].colour, c)} * colours[i].count;
    weight += colours[i].count;
  }
  if (!weight) return 0;
  u32 colour = 0;
  // Half the weight rounds to nearest: channel 10 three times and 13 once give (43 + 2) / 4 = 11.
  for (i32 c = 0; c < 3; ++c) colour |= static_cast<u32>((sums[c] + weight / 2) / weight) << (8 * c);
  return colour;
}

// The channel with the widest range in the box and that range.
i32 WidestChannel(const std::vector<TColourCount>& colours, const TColourBox& box, u32& range) {
  // The limits start inverted so that the first member sets both. The box must not be empty, or
  // high - low would wrap.
  u32 low[3] = {255, 255, 255};
  u32 high[3] = {0, 0, 0};
  for (u32 i = box.first; i < box.first + box.length; ++i) {
    for (i32 c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], Channel(colours[i].colour, c));
      high[c] = std::max(high[c], Channel(colours[i].colour, c));
    }
  }
  i32 widest = 0;
  range = 0;
  // Green first, then red, then blue win ties: the eye tells green apart best.
  for (i32 c : {1, 2, 0}) {
    if (high[c] - low[c] > range || (c == 1 && high[c] - low[c] == range)) {
      range = high[c] - low[c];
      widest = c;
    }
  }
  return widest;
}

}  // namespace

std::vector<TColourCount> ColourHistogram24(const CBitmap& bitmap) {
  const i32 bytes = bitmap.GetBytesPerPixel();
  if (bitmap.GetType() != PIXEL_24 && bitmap.GetType() != PIXEL_32) return {};
  return Histogram(bitmap, [bytes](const u8* row, i32 x) {
    const u8* p = row + x * bytes;
    // Bytes past the third are left out, so 32-bit pixels that differ just there count as one
    // colour.
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
  });
}

std::vector<TColourCount> ColourHistogram15(const CBitmap& bitmap) {
  if (bitmap.GetType() != PIXEL_555) return {};
  return Histogram(bitmap, [](const u8* row, i32 x) {
    const u32 v = u32{row[2 * x]} | u32{row[2 * x + 1]} << 8;
    // Each 5-bit field moves to the top of its own byte: 0x7C00 becomes 0x00F80000, and white
    // becomes 0x00F8F8F8.
    return (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
  });
}

std::vector<TColourBox> QuantiseColours(std::vector<TColourCount>& colours, u32 wanted) {
  std::vector<TColourBox> boxes;
  if (colours.empty() || !wanted) return boxes;
  TColourBox all{0, static_cast<u32>(colours.size()), 0, 0};
  boxes.push_back(all);
  while (boxes.size() < wanted) {
    // The box with the widest channel range goes next; one colour cannot split.
    size_t pick = boxes.size();
    u32 bestRange = 0;
    i32 channel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].length < 2) continue;
      u32 range = 0;
      const i32 c = WidestChannel(colours, boxes[i], range);
      // Strictly greater, so the earliest box wins a tie and a box of range 0 is not picked.
      if (range > bestRange) bestRange = range, pick = i, channel = c;
    }
    // Nothing is left to split: five distinct colours give five boxes even when 16 are wanted.
    if (pick == boxes.size()) break;
    TColourBox& box = boxes[pick];
    auto begin = colours.begin() + box.first;
    auto end = begin + box.length;
    std::sort(begin, end, [channel](const TColourCount& a, const TColourCount& b) {
      const u32 ca = Channel(a.colour, channel);
      const u32 cb = Channel(b.colour, channel);
      // The whole colour breaks ties, which makes the order, and so the split, repeatable although
      // std::sort is not stable.
      return ca != cb ? ca < cb : a.colour < b.colour;
    });
    u64 total = 0;
    for (auto it = begin; it != end; ++it) total += it->count;
    // The weighted median, keeping at least one colour on each side.
    u64 running = 0;
    u32 split = 1;
    // Stopping one short leaves the upper side a colour: counts 1, 1, 6 never reach half of 8 in
    // the loop, so split ends at 2 of 3.
    for (u32 i = 0; i + 1 < box.length; ++i) {
      running += colours[box.first + i].count;
      split = i + 1;
      if (2 * running >= total) break;
    }
    // Both changes to the old box come before push_back, which may reallocate and leave the
    // reference box dangling.
    const TColourBox upper{box.first + split, box.length - split, 0, 0};
    box.length = split;
    boxes.push_back(upper);
  }
  for (TColourBox& box : boxes) {
    box.weight = 0;
    for (u32 i = box.first; i < box.first + box.length; ++i) box.weight += colours[i].count;
    box.colour = MeanColour(colours, box);
  }
  return boxes;
}

TErrorId PaletteFromBoxes(std::unique_ptr<CPalette>& palette, const std::vector<TColourBox>& boxes) {
  // Built aside, so a failure leaves the caller's palette as it was.
  auto made = std::make_unique<CPalette>();
  if (TErrorId err = made->SetSize(static_cast<u32>(boxes.size()))) return err;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (TErrorId err = made->SetEntry(static_cast<u32>(i), boxes[i].colour)) return err;
  }
  palette = std::move(made);
  return nullptr;
}

void BuildDitherMatrix(i8* matrix, i32 strength) {
  // The 8 x 8 Bayer matrix from the 2 x 2 one, doubling twice.
  u8 base[64];
  base[0] = 0;
  for (i32 size = 1; size < 8; size *= 2) {
    for (i32 y = size - 1; y >= 0; --y) {
      for (i32 x = size - 1; x >= 0; --x) {
        // The old entry is read first because its own slot is overwritten. From 0 the first pass
        // makes 0, 2 over 3, 1; the next turns that 2 into 8, 10, 11 and 9, each two cells apart.
        const u8 e = base[y * 8 + x];
        base[y * 8 + x] = static_cast<u8>(4 * e);
        base[y * 8 + x + size] = static_cast<u8>(4 * e + 2);
        base[(y + size) * 8 + x] = static_cast<u8>(4 * e + 3);
        base[(y + size) * 8 + x + size] = static_cast<u8>(4 * e + 1);
      }
    }
  }
  // With strength 8 the entries run from -4 (base 0) to 4 (base 63).
  for (i32 i = 0; i < 64; ++i) matrix[i] = static_cast<i8>((strength * (base[i] - 32) + 32) >> 6);
}

TErrorId DitherTo15Bit(const u8* source, u16* target, i32 sourcePitch, i32 targetPitch, i32 width, i32 height,
                       const i8* matrix) {
  if (width <= 0 || height <= 0 || !matrix || !source || !target) return ERR_BADPARAMS;
  for (i32 y = 0; y < height; ++y) {
    const u8* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitch;
    // The pitch counts bytes, not pixels, hence the step through u8*.
    u16* out = reinterpret_cast<u16*>(reinterpret_cast<u8*>(target) + static_cast<std::ptrdiff_t>(y) * targetPitch);
    const i8* line = matrix + 8 * (y & 7);
    for (i32 x = 0; x < width; ++x) {
      // Half a 5-bit step centres the matrix on the truncation.
      const i32 m = line[x & 7] + 4;
      // Without the clamp 255 + 8 would shift to 32 and spill into the next field. A channel of
      // 100 gives 12 while m is below 4 and 13 from there to 11.
      const i32 b = std::clamp(in[3 * x] + m, 0, 255);
      const i32 g = std::clamp(in[3 * x + 1] + m, 0, 255);
      const i32 r = std::clamp(in[3 * x + 2] + m, 0, 255);
      out[x] = static_cast<u16>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
  }
  return nullptr;
}
