/*
 * Reduces bitmaps to small palettes, dithers 24-bit pixels down to 5-5-5, and converts colours
 * between RGB and fixed-point HSV. On the palette path a counting function turns a bitmap into
 * weighted colour records, SplitColorBoxes partitions those records into boxes and averages each
 * one, and MakeQuantPalette strips the weights again. Records must carry the weights of
 * FromChannels until QuantColorValue, since both splitting and averaging work on the scaled
 * channels. The dither and HSV functions keep no state and work on the caller's buffers.
 */
#include "zovm/gfx/ColorTools.h"

#include <new>

#include "zovm/base/CFixedSizePool.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/LittleEndian.h"

namespace {

constexpr u32 COLORS_15 = 32768;
constexpr u32 NODES_PER_BLOCK = 1024;

// A node of a 24-bit colour tree.
struct TColorNode {
  // Blue in the low byte, green in the second, red in the third; each tree is ordered by this
  // number.
  u32 colour;
  u32 count;
  TColorNode* left;
  TColorNode* right;
  TColorNode* previous;  // the node made before this one
};

// Full channels still fit 16 bits: 255 becomes 510 for red and 765 for green.
TQuantColor FromChannels(u32 red, u32 green, u32 blue, u32 count) {
  TQuantColor c;
  c.red = static_cast<u16>(red * 2);
  c.green = static_cast<u16>(green * 3);
  c.blue = static_cast<u16>(blue);
  c.count = count;
  return c;
}

u16 Axis(const TQuantColor& c, int axis) { return axis == 0 ? c.red : axis == 1 ? c.green : c.blue; }

// Needs at least one record: the minima start at 0xFFFF and the maxima at 0, so the ranges mean
// nothing until a record has moved both. With full channels the spread is at most 510 * 510 + 765
// * 765 + 255 * 255 = 910350, well inside u32.
void BoxBounds(TQuantBox& box, const TQuantColor* records) {
  box.minRed = box.minGreen = box.minBlue = 0xFFFF;
  box.maxRed = box.maxGreen = box.maxBlue = 0;
  for (u32 i = box.first; i < box.first + box.count; ++i) {
    const TQuantColor& c = records[i];
    if (c.red < box.minRed) box.minRed = c.red;
    if (c.red > box.maxRed) box.maxRed = c.red;
    if (c.green < box.minGreen) box.minGreen = c.green;
    if (c.green > box.maxGreen) box.maxGreen = c.green;
    if (c.blue < box.minBlue) box.minBlue = c.blue;
    if (c.blue > box.maxBlue) box.maxBlue = c.blue;
  }
  const u32 r = box.maxRed - box.minRed, g = box.maxGreen - box.minGreen, b = box.maxBlue - box.minBlue;
  box.spread = r * r + g * g + b * b;
}

i32 Clamp(i32 v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

bool TQuantColors::Allocate(u32 n) {
  Reset();
  // Zero records still request room for one, so an image without colours does not turn into a
  // zero-byte request.
  colors = static_cast<TQuantColor*>(GetDefaultPtrPool()->Alloc((n ? n : 1) * static_cast<u32>(sizeof(TQuantColor))));
  if (!colors) return false;
  count = n;
  return true;
}

void TQuantColors::Reset() {
  GetDefaultPtrPool()->Free(colors);
  colors = nullptr;
  count = 0;
}

TErrorId CountColors16(const CBitmap& bitmap, TQuantColors& out) {
  out.Reset();
  if (!bitmap.GetPixels() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return ERR_UNKNOWN;
  TPoolBlock table(COLORS_15 * 4);
  if (!table.data) return ERR_ALLOCFAIL;
  u32* counts = table.As<u32>();
  for (u32 i = 0; i < COLORS_15; ++i) counts[i] = 0;
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return ERR_LOCKFAIL;
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    const u8* row = bitmap.GetPixelAddress(0, y);
    // Bit 15 is masked off, so 0xFC1F and 0x7C1F count as one colour and the index stays below
    // 32768.
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) ++counts[little_endian::GetU16(row + 2 * x) & 0x7FFF];
  }
  u32 distinct = 0;
  for (u32 i = 0; i < COLORS_15; ++i) distinct += counts[i] ? 1 : 0;
  if (!out.Allocate(distinct)) return ERR_ALLOCFAIL;
  u32 n = 0;
  for (u32 i = 0; i < COLORS_15; ++i) {
    // Index 0x7C1F has channels 248, 0, 248, which are stored weighted as 496, 0, 248.
    if (counts[i]) out[n++] = FromChannels((i >> 10 & 31) << 3, (i >> 5 & 31) << 3, (i & 31) << 3, counts[i]);
  }
  return nullptr;
}

// Looks each pixel up in one of 32768 unbalanced binary trees, chosen by the top five bits of each
// channel. At most 512 colours share a bucket (three low bits per channel), which bounds the depth
// of a tree. New nodes are also chained through previous, so the records can be written out
// without walking the trees. The fourth byte of a 32-bit pixel is ignored.
TErrorId CountColors24(const CBitmap& bitmap, TQuantColors& out) {
  out.Reset();
  const i32 bytes = bitmap.GetType() == PIXEL_24 ? 3 : bitmap.GetType() == PIXEL_32 ? 4 : 0;
  if (!bytes) return ERR_NOTIMPLEMENTED;
  if (!bitmap.GetPixels() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return ERR_UNKNOWN;
  TPoolBlock bucketBlock(COLORS_15 * static_cast<u32>(sizeof(TColorNode*)));
  if (!bucketBlock.data) return ERR_ALLOCFAIL;
  TColorNode** buckets = bucketBlock.As<TColorNode*>();
  for (u32 i = 0; i < COLORS_15; ++i) buckets[i] = nullptr;
  CFixedSizePool nodes;
  nodes.SetParams(sizeof(TColorNode), NODES_PER_BLOCK);
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return ERR_LOCKFAIL;
  TColorNode* newest = nullptr;
  u32 distinct = 0;
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    const u8* row = bitmap.GetPixelAddress(0, y);
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) {
      const u8* p = row + x * bytes;
      const u32 colour = p[0] | p[1] << 8 | p[2] << 16;
      // link addresses the pointer that leads to a node, so a search that ends at null has also
      // found where the new node must hang. Bytes 0x10, 0x20, 0x30 select bucket 6 << 10 | 4 << 5
      // | 2 = 6274.
      TColorNode** link = &buckets[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3];
      while (*link && (*link)->colour != colour) link = colour < (*link)->colour ? &(*link)->left : &(*link)->right;
      if (*link) {
        ++(*link)->count;
        continue;
      }
      void* element = nodes.Alloc(sizeof(TColorNode));
      if (!element) return ERR_ALLOCFAIL;
      *link = new (element) TColorNode{colour, 1, nullptr, nullptr, newest};
      newest = *link;
      ++distinct;
    }
  }
  if (!out.Allocate(distinct)) return ERR_ALLOCFAIL;
  u32 n = 0;
  for (const TColorNode* node = newest; node; node = node->previous) {
    out[n++] = FromChannels(node->colour >> 16 & 0xFF, node->colour >> 8 & 0xFF, node->colour & 0xFF, node->count);
  }
  return nullptr;
}

// For n = 16, the box with the most records is taken while 8 or fewer boxes exist, and the one
// with the largest spread from 9 on. Ties go to the lower index.
u32 PickSplitBox(const TQuantBox* boxes, u32 count, u32 n) {
  u32 best = 0;
  if (n < 2 * count) {
    for (u32 i = 1; i < count; ++i) {
      if (boxes[i].spread > boxes[best].spread) best = i;
    }
    return best;
  }
  bool found = false;
  for (u32 i = 0; i < count; ++i) {
    // Single-colour boxes are passed over; if no other kind is left, box 0 is returned and the
    // caller stops on its zero spread.
    if (boxes[i].spread == 0) continue;
    if (!found || boxes[i].count > boxes[best].count) best = i;
    found = true;
  }
  return best;
}

// The records must not belong to out, because Reset frees its array before they are read.
TErrorId SplitColorBoxes(TQuantColors& out, TQuantColor* records, u32 recordCount, u32 target, TBoxChooser chooser) {
  out.Reset();
  if (!records || recordCount == 0 || target == 0) return ERR_UNKNOWN;
  // No more boxes than records can be filled, so this also fixes the size of the box array;
  // references into it stay valid while boxes are added.
  const u32 n = target < recordCount ? target : recordCount;
  TPoolBlock boxBlock(n * static_cast<u32>(sizeof(TQuantBox)));
  if (!boxBlock.data) return ERR_ALLOCFAIL;
  TQuantBox* boxes = boxBlock.As<TQuantBox>();
  boxes[0] = TQuantBox();
  boxes[0].count = recordCount;
  BoxBounds(boxes[0], records);
  u32 k = 1;
  while (k < n) {
    TQuantBox& box = boxes[chooser(boxes, k, n)];
    // A box of one colour cannot split: the palette stays smaller.
    if (box.spread == 0) break;
    const u32 r = box.maxRed - box.minRed, g = box.maxGreen - box.minGreen, b = box.maxBlue - box.minBlue;
    // The widest axis is cut. Green wins a tie with red, and blue is taken only when strictly
    // wider than both.
    int axis = g >= r ? 1 : 0;
    if (b > (r > g ? r : g)) axis = 2;
    const u16 low = axis == 0 ? box.minRed : axis == 1 ? box.minGreen : box.minBlue;
    const u16 high = axis == 0 ? box.maxRed : axis == 1 ? box.maxGreen : box.maxBlue;
    // The spread is not zero, so low < high on the widest axis and low <= split < high. Both
    // halves therefore get a record: 10 and 13 split at 11, sending 10 to the front and 13 to the
    // back.
    const u16 split = static_cast<u16>((low + high) >> 1);
    u32 front = box.first;
    u32 back = box.first + box.count;
    for (;;) {
      while (front < back && Axis(records[front], axis) <= split) ++front;
      while (front < back && Axis(records[back - 1], axis) > split) --back;
      if (front >= back) break;
      const TQuantColor swap = records[front];
      records[front] = records[back - 1];
      records[back - 1] = swap;
    }
    TQuantBox& added = boxes[k++];
    added = TQuantBox();
    added.first = front;
    // Must be computed before box.count shrinks, as it uses the old end of the box.
    added.count = box.first + box.count - front;
    box.count = front - box.first;
    BoxBounds(box, records);
    BoxBounds(added, records);
  }
  if (!out.Allocate(k)) return ERR_ALLOCFAIL;
  for (u32 i = 0; i < k; ++i) {
    // 64-bit sums, since pixel count times channel can exceed 32 bits on large images.
    u64 sums[3] = {0, 0, 0};
    u64 total = 0;
    for (u32 j = boxes[i].first; j < boxes[i].first + boxes[i].count; ++j) {
      for (int axis = 0; axis < 3; ++axis) sums[axis] += static_cast<u64>(records[j].count) * Axis(records[j], axis);
      total += records[j].count;
    }
    TQuantColor& c = out[i];
    const u64 divisor = total ? total : 1;
    // Adding half the total rounds to nearest: red 10 three times and 20 once gives (50 + 2) / 4 =
    // 13. The divisor of 1 covers records whose counts are all zero.
    c.red = static_cast<u16>((sums[0] + total / 2) / divisor);
    c.green = static_cast<u16>((sums[1] + total / 2) / divisor);
    c.blue = static_cast<u16>((sums[2] + total / 2) / divisor);
    c.count = static_cast<u32>(total);
  }
  return nullptr;
}

u32 QuantColorValue(const TQuantColor& record) {
  return static_cast<u32>(record.blue) | static_cast<u32>(record.green / 3) << 8 | static_cast<u32>(record.red >> 1) << 16;
}

// out receives the palette only when every entry is set; after an error it is null.
TErrorId MakeQuantPalette(std::unique_ptr<CPalette>& out, const TQuantColor* records, u32 count) {
  out.reset();
  std::unique_ptr<CPalette> palette(new (std::nothrow) CPalette());
  if (!palette) return ERR_ALLOCFAIL;
  if (TErrorId err = palette->SetSize(count)) return err;
  for (u32 i = 0; i < count; ++i) {
    if (TErrorId err = palette->SetEntry(i, QuantColorValue(records[i]))) return err;
  }
  out = std::move(palette);
  return nullptr;
}

void MakeDitherMatrix(i8 matrix[64], i32 amplitude) {
  i32 values[64] = {};
  const i32 steps[3] = {16, 4, 1};
  for (i32 s = 0, d = 1; s < 3; ++s, d *= 2) {
    const i32 b = steps[s];
    for (i32 y = 0; y < d; ++y) {
      for (i32 x = 0; x < d; ++x) {
        const i32 v = values[y * 8 + x];
        values[y * 8 + x + d] = v + 3 * b;
        values[(y + d) * 8 + x] = v + 2 * b;
        values[(y + d) * 8 + x + d] = v + b;
      }
    }
  }
  // Centres the values on zero and rounds. Amplitude 16 maps 0 to -8 and 63 to 8; amplitude 256
  // still fits i8, with -128..124.
  for (i32 i = 0; i < 64; ++i) matrix[i] = static_cast<i8>((amplitude * (values[i] - 32) + 32) >> 6);
}

TErrorId DitherTo555(const u8* source, u8* target, i32 sourcePitch, i32 targetPitch, i32 width, i32 height,
                     i32 transparent, const i8* matrix, i32 bias) {
  if (width < 1 || height < 1 || !matrix || !source || !target) return ERR_UNKNOWN;
  for (i32 y = 0; y < height; ++y) {
    const u8* in = source + static_cast<intptr_t>(y) * sourcePitch;
    u8* out = target + static_cast<intptr_t>(y) * targetPitch;
    // Counting from the far edges places matrix entry 0 on the last pixel of the last row.
    const i8* row = matrix + ((height - 1 - y) & 7) * 8;
    for (i32 x = 0; x < width; ++x, in += 3, out += 2) {
      if (transparent != -1 && (in[0] | in[1] << 8 | in[2] << 16) == transparent) continue;
      const i32 m = row[(width - 1 - x) & 7] + bias;
      // Clamped before packing, so 250 + 10 becomes 255 instead of wrapping to a dark value.
      const i32 blue = Clamp(in[0] + m), green = Clamp(in[1] + m), red = Clamp(in[2] + m);
      const u16 pixel = static_cast<u16>((red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3);
      out[0] = static_cast<u8>(pixel);
      out[1] = static_cast<u8>(pixel >> 8);
    }
  }
  return nullptr;
}

// Integer arithmetic throughout. Blue 0, green 128, red 255 gives value 4080, saturation 4096 and
// hue 128 * 682 / 255 = 342.
void RgbToHsv(THsv& out, const u8* colour) {
  const i32 blue = colour[0], green = colour[1], red = colour[2];
  const i32 max = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
  const i32 min = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
  out.value = static_cast<u16>(max * 16);
  out.saturation = static_cast<u16>(max ? (max - min) * 4096 / max : 0);
  // Any difference between the channels yields a saturation of at least 16, so zero means grey,
  // and delta below cannot be zero.
  if (out.saturation == 0) {
    out.hue = HSV_HUE_UNDEFINED;
    return;
  }
  const i32 delta = max - min;
  i32 hue;
  if (red == max) {
    hue = (green - blue) * HSV_SIXTH / delta;
    // Between magenta and red the quotient is negative; adding 4096 brings it to the top of the
    // circle.
    if (green < blue) hue += 4096;
  } else if (green == max) {
    hue = (blue - red) * HSV_SIXTH / delta + 2 * HSV_SIXTH;
  } else {
    hue = (red - green) * HSV_SIXTH / delta + 4 * HSV_SIXTH;
  }
  out.hue = static_cast<u16>(hue);
}

// Needs room for four bytes, unlike RgbToHsv, which reads three.
void HsvToRgb(u8* colour, const THsv& hsv) {
  colour[3] = 0;
  if (hsv.saturation == 0) {
    colour[0] = colour[1] = colour[2] = static_cast<u8>(hsv.value >> 4);
    return;
  }
  const i32 value = hsv.value, saturation = hsv.saturation;
  // Hues past the sixth sector (4092..4095) wrap to the first.
  const i32 sector = hsv.hue / HSV_SIXTH % 6;
  const i32 f = hsv.hue % HSV_SIXTH;
  const i32 d = saturation * f / HSV_SIXTH;
  const i32 v = value >> 4;
  // The shift of 16 removes the 12 bits of saturation scale and the 4 bits of value scale
  // together. Hue 342, saturation 4096, value 4080 gives d = 2054 and t = 127, so a green of 128
  // comes back one lower.
  const i32 p = (4096 - saturation) * value >> 16;
  const i32 q = (4096 - d) * value >> 16;
  const i32 t = (d - saturation + 4096) * value >> 16;
  i32 red, green, blue;
  switch (sector) {
    case 0: red = v, green = t, blue = p; break;
    case 1: red = q, green = v, blue = p; break;
    case 2: red = p, green = v, blue = t; break;
    case 3: red = p, green = q, blue = v; break;
    case 4: red = t, green = p, blue = v; break;
    default: red = v, green = p, blue = q; break;
  }
  colour[0] = static_cast<u8>(Clamp(blue));
  colour[1] = static_cast<u8>(Clamp(green));
  colour[2] = static_cast<u8>(Clamp(red));
}
