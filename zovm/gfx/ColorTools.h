#pragma once

#include <memory>

#include "zovm/base/CObject.h"

class CBitmap;
class CPalette;

// Colour tools of image conversion: a quantiser that reduces a 15-bit or
// true-colour bitmap to a palette, an 8 x 8 ordered dither from 24-bit to
// 15-bit pixels, and fixed-point hue-saturation-value conversions.

// One colour of a histogram. The weights 2, 3 and 1 make green differences
// count most and blue least when boxes are split.
struct TQuantColor {
  u16 red = 0;    // red * 2
  u16 green = 0;  // green * 3
  u16 blue = 0;
  u32 count = 0;
};

// A box over a run of consecutive records.
struct TQuantBox {
  u16 minRed = 0, maxRed = 0, minGreen = 0, maxGreen = 0, minBlue = 0, maxBlue = 0;
  u32 spread = 0;  // the sum of the squared ranges of the three axes
  u32 count = 0;
  u32 first = 0;
};

// An array of colour records from the default pool.
class TQuantColors {
 public:
  TQuantColors() = default;
  ~TQuantColors() { Reset(); }
  TQuantColors(const TQuantColors&) = delete;
  TQuantColors& operator=(const TQuantColors&) = delete;

  // Room for n records (contents undefined); false without memory.
  bool Allocate(u32 n);
  void Reset();
  TQuantColor* Get() const { return colors; }
  u32 GetCount() const { return count; }
  void SetCount(u32 n) { count = n; }
  TQuantColor& operator[](u32 i) const { return colors[i]; }

 private:
  TQuantColor* colors = nullptr;
  u32 count = 0;
};

// The colours of a 5-5-5 bitmap, in ascending 15-bit order, channels taken
// as channel << 3. "Unknown error" without pixels, ALLOCFAIL, LOCKFAIL.
[[nodiscard]] TErrorId CountColors16(const CBitmap& bitmap, TQuantColors& out);
// The exact colours of a 24-bit or 32-bit bitmap, newest first. "Not
// implemented yet" for other types, "Unknown error" without pixels,
// ALLOCFAIL, LOCKFAIL.
[[nodiscard]] TErrorId CountColors24(const CBitmap& bitmap, TQuantColors& out);

// Chooses the box to split next among count boxes for a target of n.
using TBoxChooser = u32 (*)(const TQuantBox* boxes, u32 count, u32 n);
// The box with the largest spread while fewer than half the boxes exist,
// then the one with the most records among those that can still split.
u32 PickSplitBox(const TQuantBox* boxes, u32 count, u32 n);
// Splits the records (reordered in place) into at most target boxes and
// writes each box's average colour with its pixel count. ALLOCFAIL; "Unknown
// error" without records.
[[nodiscard]] TErrorId SplitColorBoxes(TQuantColors& out, TQuantColor* records, u32 recordCount, u32 target,
                                       TBoxChooser chooser = PickSplitBox);
// A record's colour as a palette entry 0x00RRGGBB (red >> 1, green / 3, blue).
u32 QuantColorValue(const TQuantColor& record);
// A palette of the records' colours (QuantColorValue of each).
[[nodiscard]] TErrorId MakeQuantPalette(std::unique_ptr<CPalette>& out, const TQuantColor* records, u32 count);

// The 8 x 8 ordered-dither matrix (row-major) at the amplitude: 64 gives -32..31.
void MakeDitherMatrix(i8 matrix[64], i32 amplitude);
// Added to every channel with the matrix entry: 0 keeps the plain truncation
// to 5 bits, DITHER_ROUND (half a 5-bit step) centres the matrix on it, so
// that a flat colour keeps its mean.
inline constexpr i32 DITHER_TRUNCATE = 0;
inline constexpr i32 DITHER_ROUND = 4;
// 24-bit pixels (blue, green, red) to 5-5-5 with the matrix, whose entry for
// (x, y) is at row (height - 1 - y) & 7 and column (width - 1 - x) & 7. A
// transparent value other than -1 (blue | green << 8 | red << 16) leaves its
// target pixels unchanged. "Unknown error" for an empty size, no matrix or no
// pixels.
[[nodiscard]] TErrorId DitherTo555(const u8* source, u8* target, i32 sourcePitch, i32 targetPitch, i32 width,
                                   i32 height, i32 transparent, const i8* matrix, i32 bias = DITHER_TRUNCATE);

inline constexpr u16 HSV_HUE_UNDEFINED = 0xFFFF;
inline constexpr u16 HSV_SIXTH = 682;

// Hue 0..4095 (682 a sixth of the circle, 0xFFFF without saturation),
// saturation 0..4096, value the largest channel * 16.
struct THsv {
  u16 hue = 0;
  u16 saturation = 0;
  u16 value = 0;
};
// colour: blue, green, red.
void RgbToHsv(THsv& out, const u8* colour);
// colour: blue, green, red, and a fourth byte set to 0.
void HsvToRgb(u8* colour, const THsv& hsv);
