#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/TWinRect.h"

class CDC;

// The key of a face of an anti-aliased font; compared exactly.
struct TFaceKey {
  float value1 = 0;
  i32 value2 = 0;
  float value3 = 0;
  bool operator==(const TFaceKey&) const = default;
};

struct TGlyphABC {
  float a = 0;
  float b = 0;
  float c = 0;
};

// A glyph's black box relative to the pen position; inclusive edges.
struct TGlyphBox {
  i32 left = 0;
  i32 top = 0;
  i32 right = -1;
  i32 bottom = -1;
};

inline constexpr u32 GLYPH_METRIC_COUNT = 14;
// Texts longer than this are neither measured nor drawn.
inline constexpr u32 GLYPH_TEXT_CAPACITY = 2048;

// The interface of anti-aliased Unicode fonts (UTF-16 codes). Metrics: the
// first value is the ascent and the fifth the descent; their sum is the line
// height.
class CGlyphFont : public CObject {
  ZV_CLASS(CGlyphFont, CObject)

 public:
  CGlyphFont() = default;
  CGlyphFont(const CGlyphFont&) = delete;
  CGlyphFont& operator=(const CGlyphFont&) = delete;
  ~CGlyphFont() override = default;

  virtual const char* GetName() const = 0;
  virtual const char* GetStyleName() const = 0;
  virtual u32 GetDefaultChar() const = 0;
  virtual TFaceKey GetFace() const = 0;
  // "Unknown error" when no face has the key (or it cannot be loaded).
  [[nodiscard]] virtual TErrorId SelectFace(const TFaceKey& key) = 0;
  virtual bool HasFace(const TFaceKey& key) const = 0;
  // Zeros without a face.
  virtual void GetMetrics(float metrics[GLYPH_METRIC_COUNT]) const = 0;
  virtual bool HasFlags(u32 mask) const = 0;
  virtual bool HasGlyph(u32 code) const = 0;
  // Codes without a glyph use the default character's; zeros when that has
  // none either.
  virtual TGlyphABC GetABC(u32 code) const = 0;
  virtual TGlyphBox GetGlyphBox(u32 code) const = 0;
  virtual float GetKerning(u32 first, u32 second) const = 0;
  // "Unknown error" without a glyph (or renderer).
  [[nodiscard]] virtual TErrorId DrawGlyph(CDC* dc, i32 x, i32 y, u32 code, u32 textPixel) = 0;

  // Lays out count characters (-1: up to the terminator). Returns false when
  // there is no text or count >= capacity. Each output is optional and must
  // hold count + 1 entries: the copy (terminated), the index map 0..count,
  // the left edges of the black boxes and the pen positions (both truncated
  // towards 0; entry count is the end of the text), and the classes (2 blank,
  // 0 digit, 1 other, -1 for code 0 and at count).
  bool Layout(const char16_t* text, i32 count, char16_t* copy, i32* indexMap, i32* left, i32* pen, i8* classes,
              i32 capacity) const;
  // The text's characters when its length is below the buffer size, else
  // null.
  char16_t* MapText(const char16_t* text, char16_t* buffer, i32 bufferSize) const;
};

// An anti-aliased font read from an "ABCF" file (all values u32 little-endian,
// offsets from the start of the file): a 32-byte header (magic, size, name,
// style name, default character, flags, face count, face table), 20-byte face
// records (key 1, key 3, key 2, data offset, data size), face data (14 metric
// values, range count, 16-byte range records: block offset, block size, first
// code, count) and per range a glyph block (kerning offset and pair count,
// run data offset and size, all relative to the block; 32-byte glyph records
// A, B, C, box left, top, right, bottom, run offset; 12-byte kerning pairs
// first, second, amount). Glyph runs are bytes: level in the high 3 bits,
// length - 1 in the low 5, covering the box row by row.
//
// The whole file is read and checked when opened: every offset, count and
// size must stay inside the file, ranges must ascend, glyph runs must lie
// inside their run data and widths, boxes, kerning and metrics must fit 16
// bits, so drawing never reads outside the contents and layout never
// overflows.
class CAAFont : public CGlyphFont {
  ZV_CLASS(CAAFont, CGlyphFont)

 public:
  CAAFont() = default;
  ~CAAFont() override;

  // Reads and checks the file and selects face 0. "BADFILEFORMAT" for a wrong
  // magic or a structure that leaves the file, the file's errors as they
  // come. When owned the file is destroyed with the font (also on failure).
  [[nodiscard]] TErrorId Open(CFile* file, bool owns);
  // Opens over bytes in memory (copied).
  [[nodiscard]] TErrorId OpenBytes(const u8* data, u32 size);
  void Close();
  // "BADFILEFORMAT" for a face whose data leaves the file, "INDEXOUTOFRANGE"
  // for a number outside the table or without a file.
  [[nodiscard]] TErrorId LoadFace(u32 face);

  const char* GetName() const override;
  const char* GetStyleName() const override;
  u32 GetDefaultChar() const override { return defaultChar; }
  TFaceKey GetFace() const override;
  [[nodiscard]] TErrorId SelectFace(const TFaceKey& key) override;
  bool HasFace(const TFaceKey& key) const override;
  void GetMetrics(float metrics[GLYPH_METRIC_COUNT]) const override;
  bool HasFlags(u32 mask) const override { return (flags & mask) == mask; }
  bool HasGlyph(u32 code) const override { return FindRange(code) >= 0; }
  TGlyphABC GetABC(u32 code) const override;
  TGlyphBox GetGlyphBox(u32 code) const override;
  float GetKerning(u32 first, u32 second) const override;
  [[nodiscard]] TErrorId DrawGlyph(CDC* dc, i32 x, i32 y, u32 code, u32 textPixel) override;

  // The index of the range holding the code, or -1.
  i32 FindRange(u32 code) const;

 private:
  struct TRange {
    u32 first = 0;
    u32 count = 0;
    u32 glyphs = 0;   // absolute offset of the first glyph record
    u32 kerning = 0;  // absolute offset of the kerning pairs
    u32 kerningCount = 0;
    u32 runs = 0;  // absolute offset of the run data
    u32 runSize = 0;
  };
  struct TGlyphRef {
    const TRange* range = nullptr;
    u32 index = 0;
  };

  u32 U32At(u32 offset) const;
  const char* TextAt(u32 offset) const;
  TErrorId CheckHeader();
  TErrorId CheckRange(u32 record, TRange& range) const;
  // The glyph of the code, or of the default character; range null when none.
  TGlyphRef FindGlyph(u32 code) const;

  TFilePtr ownedFile;
  CFile* file = nullptr;
  std::vector<u8> contents;
  u32 defaultChar = 0;
  u32 flags = 0;
  u32 faceCount = 0;
  u32 faceTable = 0;
  i32 face = -1;
  u32 faceData = 0;
  std::vector<TRange> ranges;
  mutable i32 lastRange = -1;
};

// Opens the file (read, shared) and reads the font; null with the reason.
std::unique_ptr<CAAFont> LoadAAFont(const char* path, TErrorId* error = nullptr);

// Draws coverage runs (level in the high 3 bits, length - 1 in the low 5)
// over the glyph box placed at pen position (x, y), clipped, shading each
// covered pixel of the surface's bitmap towards the text pixel's colour.
// "Unknown error" without a bitmap, pixels or shade table; the runs may end
// early (the rest of the box stays untouched).
[[nodiscard]] TErrorId DrawAAGlyph(CDC* dc, i32 x, i32 y, u32 textPixel, const TGlyphBox& box, const u8* runs,
                                   u32 runCount);

// Width of UTF-8 text (at most GLYPH_TEXT_CAPACITY - 1 characters; count -1:
// to the terminator) including the last character's positive C width.
i32 FontMeasureText(const CGlyphFont* font, const char* text, i32 count);
// Draws the text with the pen starting at (x, y) (the top of the line).
void FontDrawText(CDC* dc, CGlyphFont* font, i32 x, i32 y, const char* text, i32 count, u32 textPixel);
