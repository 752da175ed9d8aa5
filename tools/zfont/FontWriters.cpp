/*
 * Turns a rasterized font into three forms: the bytes of an ABCF file, a run-length font and a
 * palette bitmap font. The ABCF form keeps several coverage levels and takes all codes; the other
 * two cut coverage to ink or no ink and take only codes below 256. Those two share the cell rules
 * of CellWidth and InkAt, so their glyphs have the same shape. They check the limits of their
 * formats and answer null with a message in problem when a font does not fit.
 */
#include "tools/zfont/FontWriters.h"

#include <cstring>
#include <string>

#include "zovm/base/CPtrPool.h"

namespace {

constexpr u32 METRIC_COUNT = 14;
// The last start offset that fits the signed 16-bit offset table.
constexpr std::size_t MAX_GLYPH_OFFSET = 0x7FFF;
// The count includes the blank glyph 0, so at most 254 codes fit. Numbers then end at 254, which
// leaves 255 free to mark codes without a glyph.
constexpr i32 MAX_BITMAP_GLYPHS = 255;
constexpr i64 MAX_BITMAP_ROWS = 0x7FFF;

// A growing little-endian buffer. Fields whose value is not known yet are written as zeros and
// filled in later with SetU32, which needs all four bytes to exist already.
class TBytes {
 public:
  u32 Size() const { return static_cast<u32>(bytes.size()); }
  void U32(u32 value) {
    for (u32 i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(value >> (8 * i)));
  }
  void I32(i32 value) { U32(static_cast<u32>(value)); }
  void Float(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    U32(bits);
  }
  void SetU32(u32 at, u32 value) {
    for (u32 i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
  }
  // The text gets a closing zero and then padding to a multiple of four of the whole buffer:
  // "Arial" added at an aligned place takes 8 bytes.
  void Text(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void Append(const std::vector<u8>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

  std::vector<u8> bytes;
};

// Coverage runs of a glyph box, row after row, continuing across rows.
std::vector<u8> EncodeRuns(const TRasterGlyph& glyph) {
  // Each byte holds the level in the top three bits and the run length less one in the low five.
  // Forty pixels of level 7 give 0xFF for 32 pixels and 0xE7 for the other 8.
  std::vector<u8> runs;
  // Starting with level 0 and length 0 means a glyph that begins with ink flushes nothing first.
  u32 level = 0, length = 0;
  auto flush = [&]() {
    while (length > 0) {
      const u32 n = length > 32 ? 32 : length;
      runs.push_back(static_cast<u8>(level << 5 | (n - 1)));
      length -= n;
    }
  };
  for (u8 coverage : glyph.coverage) {
    const u32 l = CoverageLevel(coverage);
    if (l != level) {
      flush();
      level = l;
    }
    ++length;
  }
  // Trailing empty pixels need no runs: drawing stops where the runs end.
  if (level != 0) flush();
  return runs;
}

// A stretch of glyphs with consecutive codes; the code of glyph first + i is the first code plus
// i.
struct TRangeOut {
  std::size_t first;  // index into glyphs
  std::size_t count;
};

// Widths are held in one byte, so the advance is clamped to 0-255.
u8 WidthOf(const TRasterGlyph& glyph) {
  return static_cast<u8>(glyph.advance > 255 ? 255 : glyph.advance < 0 ? 0 : glyph.advance);
}

// The columns of a glyph inside its character cell [0, cellWidth).
bool InkAt(const TRasterGlyph& glyph, i32 x, i32 y) {
  // A glyph that reaches left of the pen is moved to column 0 instead of being cut. With left 2
  // and width 5 the glyph fills columns 2 to 6.
  const i32 gx = x - (glyph.left > 0 ? glyph.left : 0);
  if (gx < 0 || gx >= glyph.width || y < glyph.top || y >= glyph.top + glyph.rows) return false;
  return glyph.coverage[static_cast<std::size_t>((y - glyph.top) * glyph.width + gx)] >= INK_THRESHOLD;
}

i32 CellWidth(const TRasterGlyph& glyph) {
  // The cell must hold the ink as well as the advance: left 1, width 8 and advance 7 need 9
  // columns.
  const i32 ink = (glyph.left > 0 ? glyph.left : 0) + glyph.width;
  return ink > glyph.advance ? ink : glyph.advance;
}

TFontHeader OneColourHeader(const TRasterFont& font, i32 maxWidth) {
  TFontHeader header;
  std::memcpy(header.bytes, font.family.c_str(), font.family.size() < 31 ? font.family.size() : 31);
  header.SetHeight(static_cast<u16>(font.ascent + font.descent));
  header.SetMaxWidth(static_cast<u16>(maxWidth));
  header.SetSpacing(0);
  return header;
}

}  // namespace

std::vector<u8> WriteAbcfFont(const TRasterFont& font, u32 defaultChar) {
  // Codes 65, 66, 67 and 97 give two ranges, {0, 3} and {3, 1}. This relies on the glyphs being in
  // ascending order.
  std::vector<TRangeOut> ranges;
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    if (!ranges.empty() && font.glyphs[i].code == font.glyphs[i - 1].code + 1) {
      ++ranges.back().count;
    } else {
      ranges.push_back(TRangeOut{i, 1});
    }
  }
  TBytes out;
  // Room for the fixed header; its offsets are filled in as each part is placed, and the total
  // size at the very end.
  out.bytes.resize(32);
  std::memcpy(out.bytes.data(), "ABCF", 4);
  out.SetU32(8, out.Size());
  out.Text(font.family);
  out.SetU32(12, out.Size());
  out.Text(font.style);
  out.SetU32(16, defaultChar);
  out.SetU32(20, 1);  // anti-aliased
  out.SetU32(24, 1);
  out.SetU32(28, out.Size());
  const u32 faceRecord = out.Size();
  out.Float(static_cast<float>(font.size));
  out.Float(0.0f);
  out.I32(font.weight);
  // The two zeros are the offset and size of the face data, filled in below at faceRecord + 12 and
  // + 16.
  out.U32(0);
  out.U32(0);
  const u32 faceData = out.Size();
  // Only the first five metrics are given; the other nine are written as zeros.
  const i32 metrics[METRIC_COUNT] = {font.ascent, font.lineGap, font.size, font.maxAdvance, font.descent};
  for (i32 metric : metrics) out.I32(metric);
  out.U32(static_cast<u32>(ranges.size()));
  const u32 rangeRecords = out.Size();
  // The range records stand before the blocks they describe, so their space is reserved until the
  // block sizes are known.
  out.bytes.resize(out.bytes.size() + 16 * ranges.size());
  out.SetU32(faceRecord + 12, faceData);
  // The size covers the metrics, the range count and the range records, but not the blocks: two
  // ranges give 56 + 4 + 32 = 92 bytes.
  out.SetU32(faceRecord + 16, out.Size() - faceData);
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    const TRangeOut& range = ranges[r];
    const u32 firstCode = font.glyphs[range.first].code;
    const u32 lastCode = firstCode + static_cast<u32>(range.count) - 1;
    TBytes block;
    // Four header fields of the block, filled in below. The offsets in them count from the start
    // of the block, not of the file.
    block.bytes.resize(16);
    std::vector<u8> runData;
    for (std::size_t i = 0; i < range.count; ++i) {
      const TRasterGlyph& glyph = font.glyphs[range.first + i];
      const i32 b = glyph.width;
      // The three widths add up to the advance: left 1, width 6 and advance 8 leave 1 after the
      // ink. A blank glyph puts its whole advance in the last one. Either side can be negative.
      const i32 a = b > 0 ? glyph.left : 0;
      const i32 c = glyph.advance - a - b;
      block.I32(a);
      block.I32(b);
      block.I32(c);
      // The box has inclusive edges, hence the - 1 on right and bottom; a glyph without ink gets a
      // right edge of -1.
      block.I32(0);
      block.I32(glyph.top);
      block.I32(b - 1);
      block.I32(glyph.top + glyph.rows - 1);
      // Where this glyph's runs will start within the run data, so it must be written before they
      // are added.
      block.U32(static_cast<u32>(runData.size()));
      if (b > 0) {
        const std::vector<u8> runs = EncodeRuns(glyph);
        runData.insert(runData.end(), runs.begin(), runs.end());
      }
    }
    u32 kerningCount = 0;
    const u32 kerningOffset = block.Size();
    for (const TKerningPair& pair : font.kerning) {
      // A pair is stored with the range of its first code; the second code may lie in another
      // range.
      if (pair.first < firstCode || pair.first > lastCode) continue;
      block.U32(pair.first);
      block.U32(pair.second);
      block.I32(pair.amount);
      ++kerningCount;
    }
    const u32 runOffset = block.Size();
    block.Append(runData);
    while (block.bytes.size() % 4) block.bytes.push_back(0);
    block.SetU32(0, kerningOffset);
    block.SetU32(4, kerningCount);
    block.SetU32(8, runOffset);
    // The length of the runs without the padding, which only keeps the next block on a multiple of
    // four.
    block.SetU32(12, static_cast<u32>(runData.size()));
    const u32 record = rangeRecords + static_cast<u32>(16 * r);
    // The block is appended just below, so the present end of the buffer is its offset.
    out.SetU32(record, out.Size());
    out.SetU32(record + 4, block.Size());
    out.SetU32(record + 8, firstCode);
    out.SetU32(record + 12, static_cast<u32>(range.count));
    out.Append(block.bytes);
  }
  out.SetU32(4, out.Size());
  return out.bytes;
}

std::unique_ptr<CSFont> MakeRunLengthFont(const TRasterFont& font, std::string& problem) {
  // Starts at 1 so that the font has a column even when no code below 256 is present.
  i32 maxWidth = 1;
  for (const TRasterGlyph& glyph : font.glyphs) {
    if (glyph.code < 256 && CellWidth(glyph) > maxWidth) maxWidth = CellWidth(glyph);
  }
  TFontHeader header = OneColourHeader(font, maxWidth);
  const i32 height = header.GetHeight();
  std::vector<u8> data;
  i16 offsets[256] = {};
  for (const TRasterGlyph& glyph : font.glyphs) {
    if (glyph.code >= 256) continue;
    // An advance of zero is stored as a width of 1.
    header.SetWidth(static_cast<u8>(glyph.code), WidthOf(glyph) ? WidthOf(glyph) : 1);
    // Only the start of a glyph has to be within reach, so the last glyph's data may run past the
    // limit.
    if (data.size() > MAX_GLYPH_OFFSET) {
      problem = "the run-length font needs more than " + std::to_string(MAX_GLYPH_OFFSET) +
                " bytes of glyph data before code " + std::to_string(glyph.code) +
                ", beyond what its 16-bit glyph offsets reach: use a smaller --size or fewer codes";
      return nullptr;
    }
    offsets[glyph.code] = static_cast<i16>(data.size());
    // Each row of the line height is a count byte followed by that many codes, so a blank row is a
    // single 0. Glyph rows outside the line height are not stored.
    for (i32 y = 0; y < height; ++y) {
      std::vector<u8> codes;
      i32 x = 0;
      const i32 cell = CellWidth(glyph);
      while (x < cell) {
        i32 skip = 0;
        while (x + skip < cell && !InkAt(glyph, x + skip, y)) ++skip;
        // Blank columns at the end of a row need no code.
        if (x + skip >= cell) break;
        i32 ink = 0;
        while (x + skip + ink < cell && InkAt(glyph, x + skip + ink, y)) ++ink;
        x += skip + ink;
        // A code holds the skip in its high four bits and the ink in its low four, each up to 15.
        // Skipping 20 and drawing 18 gives 0xF0, 0x5F, 0x03: the first only skips, the second
        // skips the other 5 and draws 15, the third draws the last 3.
        while (skip > 15) {
          codes.push_back(0xF0);
          skip -= 15;
        }
        while (ink > 15) {
          codes.push_back(static_cast<u8>(skip << 4 | 15));
          // The skip is used up by the first ink code; later pieces of the same ink follow on
          // directly.
          skip = 0;
          ink -= 15;
        }
        codes.push_back(static_cast<u8>(skip << 4 | ink));
      }
      data.push_back(static_cast<u8>(codes.size()));
      data.insert(data.end(), codes.begin(), codes.end());
    }
  }
  auto out = std::make_unique<CSFont>();
  // The vector's memory ends with this function, so the font is handed a block from the pool
  // instead.
  u8* block = static_cast<u8*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(data.size())));
  std::memcpy(block, data.data(), data.size());
  (void)out->SetGlyphData(block, header);
  out->SetGlyphOffsets(offsets, static_cast<u32>(data.size()));
  return out;
}

std::unique_ptr<CBMPFont> MakeBitmapFont(const TRasterFont& font, std::string& problem) {
  i32 maxWidth = 1;
  // This pass must leave out the same codes as the drawing pass below, or the bitmap would have
  // the wrong number of cells.
  i32 count = 1;  // glyph 0 stays blank
  for (const TRasterGlyph& glyph : font.glyphs) {
    if (glyph.code >= 256) continue;
    if (CellWidth(glyph) > maxWidth) maxWidth = CellWidth(glyph);
    ++count;
  }
  TFontHeader header = OneColourHeader(font, maxWidth);
  const i32 height = header.GetHeight();
  // Code numbers past the count mark codes without a glyph (255 below).
  if (count > MAX_BITMAP_GLYPHS) {
    problem = "the bitmap font would hold " + std::to_string(count) + " glyphs, more than its " +
              std::to_string(MAX_BITMAP_GLYPHS) + ": use fewer codes";
    return nullptr;
  }
  // The glyphs stand in one column of the glyph bitmap, whose height is 16-bit.
  if (i64{height} * count > MAX_BITMAP_ROWS) {
    problem = "the bitmap font's glyph bitmap would be " + std::to_string(i64{height} * count) + " rows high, more than " +
              std::to_string(MAX_BITMAP_ROWS) + ": use a smaller --size or fewer codes";
    return nullptr;
  }
  header.SetGlyphCount(static_cast<i16>(count));
  // Codes without a glyph get a number past the count: they draw nothing.
  for (u32 code = 0; code < 256; ++code) header.SetGlyphNumber(static_cast<u8>(code), 255);
  auto palette = std::make_unique<CPalette>();
  if (TErrorId err = palette->SetSize(2)) {
    problem = std::string("no palette for the glyph bitmap: ") + err;
    return nullptr;
  }
  (void)palette->SetEntry(0, 0x000000);
  (void)palette->SetEntry(1, 0xFFFFFF);
  auto bitmap = std::make_unique<CBitmap>();
  if (TErrorId err = bitmap->Create(static_cast<i16>(maxWidth), static_cast<i16>(height * count), PIXEL_PAL8,
                                    std::move(palette), ROW_TOP_DOWN, 0)) {
    problem = std::string("cannot make the glyph bitmap: ") + err;
    return nullptr;
  }
  // Clears all cells, including glyph 0, because the drawing below sets only the ink pixels.
  for (i32 y = 0; y < height * count; ++y) {
    for (i32 x = 0; x < maxWidth; ++x) bitmap->SetPixel(x, y, 0);
  }
  // Glyph n takes the rows from n * height on: with a height of 20, glyph 3 stands in rows 60 to
  // 79.
  i32 number = 1;
  for (const TRasterGlyph& glyph : font.glyphs) {
    if (glyph.code >= 256) continue;
    header.SetWidth(static_cast<u8>(glyph.code), WidthOf(glyph) ? WidthOf(glyph) : 1);
    header.SetGlyphNumber(static_cast<u8>(glyph.code), static_cast<u8>(number));
    for (i32 y = 0; y < height; ++y) {
      for (i32 x = 0; x < CellWidth(glyph); ++x) {
        if (InkAt(glyph, x, y)) bitmap->SetPixel(x, number * height + y, 1);
      }
    }
    // Numbers go only to codes that are kept, so the cells follow one another without gaps and end
    // at count - 1.
    ++number;
  }
  auto out = std::make_unique<CBMPFont>();
  (void)out->SetFontData(std::move(bitmap), header);
  return out;
}
