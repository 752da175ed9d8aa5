/*
 * Keeps an anti-aliased font in memory, lays out text and blends glyphs into a bitmap. Opening
 * copies the whole font into contents, checks the header and loads face 0; LoadFace validates a
 * face's offsets and amounts once, so later lookups read the buffer without further bounds checks.
 * Character codes are resolved to a range and an index, shared by metrics and drawing. To draw a
 * text, FontDrawText decodes UTF-8, Layout computes positions, DrawGlyph picks out the glyph's
 * runs, and DrawAAGlyph clips them and shades pixels through a table from g_TextShadeCache.
 */
#include "zovm/gfx/CAAFont.h"

#include <cstring>

#include "zovm/base/Sort.h"
#include "zovm/base/Strings.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CFont.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/base/LittleEndian.h"

namespace {

constexpr u8 MAGIC[4] = {'A', 'B', 'C', 'F'};
constexpr u32 HEADER_SIZE = 32;
// Two floats and an integer that form the face key, then the offset and size of the face data.
constexpr u32 FACE_RECORD_SIZE = 20;
// The face data starts with the metrics as 32-bit integers, followed by the number of range
// records.
constexpr u32 FACE_FIXED_SIZE = GLYPH_METRIC_COUNT * 4 + 4;
// Block offset, block size, first code and number of codes.
constexpr u32 RANGE_RECORD_SIZE = 16;
// Kerning offset, kerning pair count, run offset and run size. Both offsets count from the start
// of the block, not of the file.
constexpr u32 BLOCK_HEADER_SIZE = 16;
// Three widths a, b and c, four box edges, then where the glyph's runs start within the block's
// run data.
constexpr u32 GLYPH_RECORD_SIZE = 32;
constexpr u32 KERNING_PAIR_SIZE = 12;

using little_endian::GetI32;
using little_endian::GetU32;
float ReadFloatBits(const u8* p) {
  const u32 bits = GetU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Whether [offset, offset + size) lies inside [0, limit).
bool Inside(u64 offset, u64 size, u64 limit) { return offset <= limit && size <= limit - offset; }

struct TKerningKey {
  u32 first;
  u32 second;
};

// Orders by first code, then by second. BinarySearch relies on the pairs in the file having this
// order. Comparing instead of subtracting keeps large unsigned codes from wrapping.
i16 CompareKerning(const void* key, const void* record) {
  const auto* k = static_cast<const TKerningKey*>(key);
  const auto* p = static_cast<const u8*>(record);
  const u32 first = GetU32(p), second = GetU32(p + 4);
  if (k->first != first) return k->first < first ? -1 : 1;
  if (k->second != second) return k->second < second ? -1 : 1;
  return 0;
}

// Widths, boxes, kerning and metrics of a file are pixel amounts: beyond 16
// bits they are not a font but an attack on the arithmetic.
constexpr i32 MAX_AMOUNT = 0x7FFF;
bool InAmountRange(i32 value) { return value >= -MAX_AMOUNT && value <= MAX_AMOUNT; }

// Layout positions as integers truncated towards 0; held far from the i32
// limits so callers may add a few of them (texts of any length stay defined).
constexpr float POSITION_LIMIT = 536870912.0f;  // 2^29
i32 Truncate(float value) {
  // The negated comparison also catches NaN, which fails each ordered comparison; converting it to
  // an integer would be undefined. In range, 7.8 gives 7 and -7.8 gives -7.
  if (!(value > -POSITION_LIMIT)) return -static_cast<i32>(POSITION_LIMIT);
  if (value > POSITION_LIMIT) return static_cast<i32>(POSITION_LIMIT);
  return static_cast<i32>(value);
}

// Gives -1 for the terminator, 0 for ASCII digits, 2 for the ordinary and the ideographic space,
// and 1 for the rest.
i8 CharClass(char16_t c) {
  if (c == 0) return -1;
  if (c == 0x20 || c == 0x3000) return 2;
  if (c >= u'0' && c <= u'9') return 0;
  return 1;
}

// Shades pixels of one surface format. Put(p, n, level) handles n pixels
// starting at p; Step is the byte size of a pixel.
struct TShade8 {
  // The table has eight entries per palette index, one for each level: index 10 at level 3 is
  // replaced by table[83]. Level 7 is full ink and does not depend on the old pixel, so the entry
  // of index 0 serves for the whole run.
  static constexpr i32 STEP = 1;
  const u8* table;
  void Put(u8* p, u32 n, u32 level) const {
    if (level == 7) {
      std::memset(p, table[7], n);
      return;
    }
    for (u32 i = 0; i < n; ++i) p[i] = table[p[i] * 8u + level];
  }
};

// VALUE_MASK drops what a pixel type does not use (bit 15 of 5-5-5), so
// that the red lookup stays inside its table.
template <u32 RED_SHIFT, u32 GREEN_BLUE_MASK, u32 VALUE_MASK>
struct TShade16 {
  static constexpr i32 STEP = 2;
  const u16* red;
  const u16* greenBlue;
  // Red is looked up apart from the joined green and blue bits, and the two results are combined
  // with OR. For the 5-5-5 pixel 0x7C1F at level 3, red is 31 and the green-blue value is 31, so
  // both lookups use index 31 * 8 + 3 = 251.
  void Put(u8* bytes, u32 n, u32 level) const {
    u16* p = reinterpret_cast<u16*>(bytes);
    if (level == 7) {
      const u16 ink = static_cast<u16>(red[7] | greenBlue[7]);
      for (u32 i = 0; i < n; ++i) p[i] = ink;
      return;
    }
    for (u32 i = 0; i < n; ++i) {
      const u32 v = p[i] & VALUE_MASK;
      p[i] = static_cast<u16>(red[(v >> RED_SHIFT) * 8 + level] | greenBlue[(v & GREEN_BLUE_MASK) * 8 + level]);
    }
  }
};

template <i32 BYTES>
struct TShadeTrue {
  static constexpr i32 STEP = BYTES;
  const u8* table;  // red, green, blue parts of 2048 bytes
  u8 colour[3];     // blue, green, red
  // Here the level selects a block of 256 entries and the channel value indexes into it, the
  // reverse of the 8-bit table. Green 100 at level 3 reads table[2048 + 768 + 100]. With 4-byte
  // pixels the fourth byte is left as it was.
  void Put(u8* p, u32 n, u32 level) const {
    if (level == 7) {
      for (u32 i = 0; i < n; ++i, p += BYTES) {
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
      }
      return;
    }
    const u8* red = table + level * 256;
    const u8* green = table + 2048 + level * 256;
    const u8* blue = table + 4096 + level * 256;
    for (u32 i = 0; i < n; ++i, p += BYTES) {
      p[0] = blue[p[0]];
      p[1] = green[p[1]];
      p[2] = red[p[2]];
    }
  }
};

// A read position in a glyph's run stream.
struct TRunReader {
  const u8* runs;
  u32 count;
  u32 next = 0;
  u32 remaining = 0;  // pixels left in the current run
  u32 level = 0;

  // The top three bits of a code are the level and the low five are the length minus one, so a run
  // covers 1 to 32 pixels. The code 0xE4 means level 7 for 5 pixels.
  bool Load() {
    if (next >= count) return false;
    const u8 code = runs[next++];
    level = code >> 5;
    remaining = (code & 0x1Fu) + 1;
    return true;
  }
  // Advances n pixels without drawing and may stop in the middle of a run, whose level and
  // remainder stay in place for the next use. False means the stream ended first.
  bool Skip(u64 n) {
    while (n > 0) {
      if (remaining == 0 && !Load()) return false;
      const u32 k = n < remaining ? static_cast<u32>(n) : remaining;
      remaining -= k;
      n -= k;
    }
    return true;
  }
};

// Draws the visible part of a glyph box whose pixels are stored row after row as one stream. skip
// is the number of box pixels before the first visible one, gap the number between the end of one
// visible row and the start of the next. Runs may continue across row ends, so the reader keeps
// its state from row to row. The bitmap's pixels must be locked by the caller.
template <class TShade>
void ShadeRuns(const TShade& shade, CBitmap& bitmap, const TWinRect& area, u64 skip, u64 gap, TRunReader& reader) {
  if (!reader.Skip(skip)) return;
  const u32 width = static_cast<u32>(area.Width());
  for (i32 y = area.top; y <= area.bottom; ++y) {
    u8* p = bitmap.GetPixelAddress(area.left, y);
    u32 n = width;
    while (n > 0) {
      // A stream that ends early stops the drawing, and the pixels not yet reached keep their old
      // values.
      if (reader.remaining == 0 && !reader.Load()) return;
      const u32 k = n < reader.remaining ? n : reader.remaining;
      // Level 0 is fully transparent, so its pixels are passed over without a table lookup.
      if (reader.level != 0) shade.Put(p, k, reader.level);
      p += k * TShade::STEP;
      n -= k;
      reader.remaining -= k;
    }
    // After the last visible row nothing more is needed from the stream, so a missing tail is not
    // looked for.
    if (y < area.bottom && !reader.Skip(gap)) return;
  }
}

}  // namespace

// Fills whichever output arrays are not null. left[i] is where the box of character i begins,
// pen[i] the pen position before its a width. With widths (2, 6, 1) and (-1, 7, 2) and a kerning
// of -1, pen becomes 0, 8, 16 and left becomes 2, 7, 16. Sums are kept as floats and truncated on
// output, so rounding does not build up along the text.
bool CGlyphFont::Layout(const char16_t* text, i32 count, char16_t* copy, i32* indexMap, i32* left, i32* pen,
                        i8* classes, i32 capacity) const {
  if (!text) return false;
  if (count < 0) {
    // A negative count means the text is terminated; the scan is held to capacity, so an
    // unterminated text fails below instead of being read on.
    count = 0;
    while (count < capacity && text[count] != 0) ++count;
  }
  // Equality fails too, because each output array takes count + 1 entries, the last one describing
  // the end of the text.
  if (count >= capacity) return false;
  if (copy) {
    std::memcpy(copy, text, sizeof(char16_t) * static_cast<u32>(count));
    copy[count] = 0;
  }
  if (indexMap) {
    for (i32 i = 0; i <= count; ++i) indexMap[i] = i;
  }
  if (classes) {
    for (i32 i = 0; i < count; ++i) classes[i] = CharClass(text[i]);
    classes[count] = -1;
  }
  if (count == 0) {
    if (left) left[0] = 0;
    if (pen) pen[0] = 0;
    return true;
  }
  TGlyphABC previous = GetABC(text[0]);
  float b;
  if (previous.a > 0) {
    if (left) left[0] = Truncate(previous.a);
    b = previous.a + previous.b;
  } else {
    // A first glyph reaching left of the pen is moved to start at 0: its a width is dropped from
    // the sum instead of giving a negative position.
    if (left) left[0] = 0;
    b = previous.b;
  }
  if (pen) pen[0] = 0;
  for (i32 i = 1; i < count; ++i) {
    const TGlyphABC current = GetABC(text[i]);
    const float c = b + previous.c + GetKerning(text[i - 1], text[i]);
    const float l = c + current.a;
    if (pen) pen[i] = Truncate(c);
    if (left) left[i] = Truncate(l);
    b = l + current.b;
    previous = current;
  }
  // A negative c on the last glyph would cut its ink out of the measured width, so left ignores it
  // while pen keeps it. If the sum so far is 14 and c is -3, left ends at 14 and pen at 11.
  if (left) left[count] = Truncate(b + (previous.c > 0 ? previous.c : 0));
  if (pen) pen[count] = Truncate(b + previous.c);
  return true;
}

char16_t* CGlyphFont::MapText(const char16_t* text, char16_t* buffer, i32 bufferSize) const {
  if (!text || !buffer) return nullptr;
  i32 length = 0;
  while (length < bufferSize && text[length] != 0) ++length;
  if (length >= bufferSize) return nullptr;
  std::memcpy(buffer, text, sizeof(char16_t) * static_cast<u32>(length));
  return buffer;
}

CAAFont::~CAAFont() { Close(); }

void CAAFont::Close() {
  contents.clear();
  contents.shrink_to_fit();
  ranges.clear();
  // LoadFace returns early when the requested number equals face, so without this reset a newly
  // opened font would keep using the offsets of the old one.
  face = -1;
  faceData = 0;
  lastRange = -1;
  faceCount = 0;
  ownedFile.reset();
  file = nullptr;
}

u32 CAAFont::U32At(u32 offset) const { return GetU32(contents.data() + offset); }

// Offset 0 stands for an absent text, since the file header lies there. The pointer leads into
// contents and becomes invalid when the font is closed or reopened.
const char* CAAFont::TextAt(u32 offset) const {
  if (offset == 0) return nullptr;
  return reinterpret_cast<const char*>(contents.data() + offset);
}

TErrorId CAAFont::Open(CFile* openFile, bool owns) {
  Close();
  // With owns set, the holder takes the file at once, so failing returns release it as well. It
  // moves to ownedFile after the header has passed.
  TFilePtr holder(owns ? openFile : nullptr);
  if (!openFile) return ERR_BADPARAMS;
  u8 header[HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = openFile->ReadAt(header, 0, HEADER_SIZE, &done)) return err;
  if (done != HEADER_SIZE || std::memcmp(header, MAGIC, 4) != 0) return ERR_BADFILEFORMAT;
  const u32 size = GetU32(header + 4);
  // The size comes from the file: it cannot exceed the bytes that exist.
  if (size < HEADER_SIZE || size > openFile->GetSize()) return ERR_BADFILEFORMAT;
  contents.resize(size);
  if (TErrorId err = openFile->ReadAt(contents.data(), 0, size, &done)) {
    Close();
    return err;
  }
  // A short read without an error would leave zeros at the end of the buffer that could pass for
  // data.
  if (done != size) {
    Close();
    return ERR_READFAIL;
  }
  if (TErrorId err = CheckHeader()) {
    Close();
    return err;
  }
  file = openFile;
  ownedFile = std::move(holder);
  if (TErrorId err = LoadFace(0)) {
    Close();
    return err;
  }
  return nullptr;
}

// The bytes are copied, so the caller need not keep them. Anything after the declared size is left
// out, and the offset checks then use the declared size.
TErrorId CAAFont::OpenBytes(const u8* data, u32 size) {
  Close();
  if (!data || size < HEADER_SIZE || std::memcmp(data, MAGIC, 4) != 0) return ERR_BADFILEFORMAT;
  const u32 declared = GetU32(data + 4);
  if (declared < HEADER_SIZE || declared > size) return ERR_BADFILEFORMAT;
  contents.assign(data, data + declared);
  if (TErrorId err = CheckHeader()) {
    Close();
    return err;
  }
  if (TErrorId err = LoadFace(0)) {
    Close();
    return err;
  }
  return nullptr;
}

// Works on contents, which must already hold at least HEADER_SIZE bytes; both callers check that.
// The fields it stores are not to be trusted until it returns null.
TErrorId CAAFont::CheckHeader() {
  const u32 size = static_cast<u32>(contents.size());
  // Names must be terminated inside the file.
  for (u32 at : {U32At(8), U32At(12)}) {
    if (at == 0) continue;
    if (at >= size || !std::memchr(contents.data() + at, 0, size - at)) return ERR_BADFILEFORMAT;
  }
  defaultChar = U32At(16);
  flags = U32At(20);
  faceCount = U32At(24);
  faceTable = U32At(28);
  if (faceCount == 0 || !Inside(faceTable, u64{faceCount} * FACE_RECORD_SIZE, size)) return ERR_BADFILEFORMAT;
  return nullptr;
}

// Checks one range record with its block and turns the block's relative offsets into offsets from
// the start of contents. Nothing may use the range if an error comes back.
TErrorId CAAFont::CheckRange(u32 record, TRange& range) const {
  const u64 size = contents.size();
  const u32 blockOffset = U32At(record);
  const u32 blockSize = U32At(record + 4);
  range.first = U32At(record + 8);
  range.count = U32At(record + 12);
  if (!Inside(blockOffset, blockSize, size)) return ERR_BADFILEFORMAT;
  // For a block shorter than its header the subtraction wraps to a huge value and the first test
  // lets it through, so the second test is what rejects it.
  if (u64{range.count} * GLYPH_RECORD_SIZE > u64{blockSize} - BLOCK_HEADER_SIZE || blockSize < BLOCK_HEADER_SIZE) {
    return ERR_BADFILEFORMAT;
  }
  const u32 kerning = U32At(blockOffset);
  range.kerningCount = U32At(blockOffset + 4);
  const u32 runs = U32At(blockOffset + 8);
  range.runSize = U32At(blockOffset + 12);
  if (!Inside(kerning, u64{range.kerningCount} * KERNING_PAIR_SIZE, blockSize)) return ERR_BADFILEFORMAT;
  if (!Inside(runs, range.runSize, blockSize)) return ERR_BADFILEFORMAT;
  range.glyphs = blockOffset + BLOCK_HEADER_SIZE;
  range.kerning = blockOffset + kerning;
  range.runs = blockOffset + runs;
  for (u32 i = 0; i < range.kerningCount; ++i) {
    if (!InAmountRange(GetI32(contents.data() + range.kerning + i * KERNING_PAIR_SIZE + 8))) return ERR_BADFILEFORMAT;
  }
  // Each glyph's runs end where the next glyph's begin.
  u32 previous = 0;
  for (u32 i = 0; i < range.count; ++i) {
    const u32 start = U32At(range.glyphs + i * GLYPH_RECORD_SIZE + 28);
    // Ascending starts keep the length DrawGlyph computes from two neighbours from going below
    // zero.
    if (start < previous || start > range.runSize) return ERR_BADFILEFORMAT;
    previous = start;
    for (u32 field = 0; field < 7; ++field) {
      if (!InAmountRange(GetI32(contents.data() + range.glyphs + i * GLYPH_RECORD_SIZE + 4 * field))) {
        return ERR_BADFILEFORMAT;
      }
    }
  }
  return nullptr;
}

// The ranges are built in a local vector and stored after the last check, so a failed load leaves
// the previous face usable. Switching replaces ranges, which invalidates any TGlyphRef obtained
// before.
TErrorId CAAFont::LoadFace(u32 number) {
  if (contents.empty() || number >= faceCount) return ERR_INDEXOUTOFRANGE;
  if (face == static_cast<i32>(number)) return nullptr;
  const u32 record = faceTable + number * FACE_RECORD_SIZE;
  const u32 dataOffset = U32At(record + 12);
  const u32 dataSize = U32At(record + 16);
  if (!Inside(dataOffset, dataSize, contents.size()) || dataSize < FACE_FIXED_SIZE) return ERR_BADFILEFORMAT;
  for (u32 i = 0; i < GLYPH_METRIC_COUNT; ++i) {
    if (!InAmountRange(GetI32(contents.data() + dataOffset + 4 * i))) return ERR_BADFILEFORMAT;
  }
  const u32 rangeCount = U32At(dataOffset + GLYPH_METRIC_COUNT * 4);
  // This bounds rangeCount by the bytes present before the vector is sized from it.
  if (u64{rangeCount} * RANGE_RECORD_SIZE > dataSize - FACE_FIXED_SIZE) return ERR_BADFILEFORMAT;
  std::vector<TRange> loaded(rangeCount);
  for (u32 i = 0; i < rangeCount; ++i) {
    if (TErrorId err = CheckRange(dataOffset + FACE_FIXED_SIZE + i * RANGE_RECORD_SIZE, loaded[i])) return err;
    // Ranges ascend and do not overlap, so the search may stop at the last
    // range starting at or below a code.
    if (i > 0 && loaded[i].first < u64{loaded[i - 1].first} + loaded[i - 1].count) return ERR_BADFILEFORMAT;
  }
  ranges = std::move(loaded);
  face = static_cast<i32>(number);
  faceData = dataOffset;
  // The remembered index belongs to the ranges just replaced.
  lastRange = -1;
  return nullptr;
}

const char* CAAFont::GetName() const { return contents.empty() ? nullptr : TextAt(U32At(8)); }

const char* CAAFont::GetStyleName() const { return contents.empty() ? nullptr : TextAt(U32At(12)); }

TFaceKey CAAFont::GetFace() const {
  if (face < 0) return TFaceKey{};
  const u8* record = contents.data() + faceTable + static_cast<u32>(face) * FACE_RECORD_SIZE;
  return TFaceKey{ReadFloatBits(record), GetI32(record + 8), ReadFloatBits(record + 4)};
}

// Takes the first record with an equal key. A face that matches but fails its checks also gives
// ERR_UNKNOWN, and the current face stays selected.
TErrorId CAAFont::SelectFace(const TFaceKey& key) {
  if (face >= 0 && GetFace() == key) return nullptr;
  for (u32 i = 0; i < faceCount; ++i) {
    const u8* record = contents.data() + faceTable + i * FACE_RECORD_SIZE;
    if (TFaceKey{ReadFloatBits(record), GetI32(record + 8), ReadFloatBits(record + 4)} == key) {
      return LoadFace(i) ? ERR_UNKNOWN : nullptr;
    }
  }
  return ERR_UNKNOWN;
}

bool CAAFont::HasFace(const TFaceKey& key) const {
  for (u32 i = 0; i < faceCount; ++i) {
    const u8* record = contents.data() + faceTable + i * FACE_RECORD_SIZE;
    if (TFaceKey{ReadFloatBits(record), GetI32(record + 8), ReadFloatBits(record + 4)} == key) return true;
  }
  return false;
}

// Without a loaded face the metrics are zeros, so the caller's array is filled either way.
void CAAFont::GetMetrics(float metrics[GLYPH_METRIC_COUNT]) const {
  for (u32 i = 0; i < GLYPH_METRIC_COUNT; ++i) {
    metrics[i] = face < 0 ? 0.0f : static_cast<float>(GetI32(contents.data() + faceData + 4 * i));
  }
}

// Tries the range of the previous hit first, since neighbouring characters of a text often share
// one, and otherwise searches by halving. With ranges starting at 32 and 160, code 65 rejects 160,
// accepts 32 and ends with low = 1, so range 0 is the candidate. Returns -1 when no range contains
// the code.
i32 CAAFont::FindRange(u32 code) const {
  const i32 count = static_cast<i32>(ranges.size());
  if (lastRange >= 0 && lastRange < count) {
    const TRange& r = ranges[static_cast<u32>(lastRange)];
    // Subtracting instead of adding count to first avoids an overflow near the top of the 32-bit
    // codes.
    if (code >= r.first && code - r.first < r.count) return lastRange;
  }
  // The last range whose first code is not above the code.
  i32 low = 0, high = count;
  while (low < high) {
    const i32 mid = (low + high) / 2;
    if (ranges[static_cast<u32>(mid)].first <= code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const i32 found = low - 1;
  if (found < 0) return -1;
  const TRange& r = ranges[static_cast<u32>(found)];
  // The candidate starts at or below the code but may end before it; the code then falls in a gap
  // between ranges.
  if (code - r.first >= r.count) return -1;
  lastRange = found;
  return found;
}

// A code without a glyph is replaced by defaultChar. If that has none either, the result has a
// null range, which callers must test.
CAAFont::TGlyphRef CAAFont::FindGlyph(u32 code) const {
  i32 range = FindRange(code);
  if (range < 0) {
    code = defaultChar;
    range = FindRange(code);
  }
  if (range < 0) return TGlyphRef{};
  const TRange& r = ranges[static_cast<u32>(range)];
  return TGlyphRef{&r, code - r.first};
}

TGlyphABC CAAFont::GetABC(u32 code) const {
  const TGlyphRef glyph = FindGlyph(code);
  if (!glyph.range) return TGlyphABC{};
  const u8* record = contents.data() + glyph.range->glyphs + glyph.index * GLYPH_RECORD_SIZE;
  return TGlyphABC{static_cast<float>(GetI32(record)), static_cast<float>(GetI32(record + 4)),
                   static_cast<float>(GetI32(record + 8))};
}

TGlyphBox CAAFont::GetGlyphBox(u32 code) const {
  const TGlyphRef glyph = FindGlyph(code);
  if (!glyph.range) return TGlyphBox{};
  const u8* record = contents.data() + glyph.range->glyphs + glyph.index * GLYPH_RECORD_SIZE;
  return TGlyphBox{GetI32(record + 12), GetI32(record + 16), GetI32(record + 20), GetI32(record + 24)};
}

// Kerning belongs to the range of the first character. There is no fallback to defaultChar here,
// so a substituted character adds none on its own behalf as first of a pair.
float CAAFont::GetKerning(u32 first, u32 second) const {
  const i32 range = FindRange(first);
  if (range < 0) return 0;
  const TRange& r = ranges[static_cast<u32>(range)];
  if (r.kerningCount == 0) return 0;
  const TKerningKey key{first, second};
  const u8* pairs = contents.data() + r.kerning;
  const u32 at = BinarySearch(pairs, KERNING_PAIR_SIZE, r.kerningCount, &key, CompareKerning);
  // The index from the search need not be a match, so it is checked against the count and the pair
  // compared again.
  if (at >= r.kerningCount || CompareKerning(&key, pairs + at * KERNING_PAIR_SIZE) != 0) return 0;
  return static_cast<float>(GetI32(pairs + at * KERNING_PAIR_SIZE + 8));
}

TErrorId CAAFont::DrawGlyph(CDC* dc, i32 x, i32 y, u32 code, u32 textPixel) {
  const TGlyphRef glyph = FindGlyph(code);
  if (!glyph.range || !dc) return ERR_UNKNOWN;
  const TRange& r = *glyph.range;
  const u8* record = contents.data() + r.glyphs + glyph.index * GLYPH_RECORD_SIZE;
  const TGlyphBox box{GetI32(record + 12), GetI32(record + 16), GetI32(record + 20), GetI32(record + 24)};
  const u32 start = GetU32(record + 28);
  // A glyph stores no run length. With starts 0, 12 and 30 and a runSize of 41, glyph 1 has 30 -
  // 12 = 18 run bytes and the last has 41 - 30 = 11.
  const u32 end = glyph.index + 1 < r.count ? GetU32(record + GLYPH_RECORD_SIZE + 28) : r.runSize;
  return DrawAAGlyph(dc, x, y, textPixel, box, contents.data() + r.runs + start, end - start);
}

std::unique_ptr<CAAFont> LoadAAFont(const char* path, TErrorId* error) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED | FILE_SHARE_WRITE, &err));
  if (!file) {
    if (error) *error = err ? err : ERR_FILENOTFOUND;
    return nullptr;
  }
  auto font = std::make_unique<CAAFont>();
  // Releasing the pointer while passing true hands the file to the font, which also disposes of it
  // if opening fails.
  err = font->Open(file.release(), true);
  if (error) *error = err;
  if (err) return nullptr;
  return font;
}

// Expects a non-null dc. A glyph that lies outside the clip area returns null like a drawn one,
// since nothing went wrong.
TErrorId DrawAAGlyph(CDC* dc, i32 x, i32 y, u32 textPixel, const TGlyphBox& box, const u8* runs, u32 runCount) {
  CBitmap* bitmap = dc->GetBitmap();
  if (!bitmap) return ERR_UNKNOWN;
  const TWinPoint origin = dc->GetOrigin();
  // 64-bit sums keep a far-off position from overflowing before the clipping. The box edges are
  // inclusive, which is why widths below add 1.
  const i64 gx0 = i64{box.left} + x + origin.x, gy0 = i64{box.top} + y + origin.y;
  const i64 gx1 = i64{box.right} + x + origin.x, gy1 = i64{box.bottom} + y + origin.y;
  if (gx1 < gx0 || gy1 < gy0) return nullptr;
  const TWinRect clip = SurfaceClipRect(dc, *bitmap);
  if (clip.IsEmpty()) return nullptr;
  const i64 l = gx0 > clip.left ? gx0 : clip.left, t = gy0 > clip.top ? gy0 : clip.top;
  const i64 r = gx1 < clip.right ? gx1 : clip.right, b = gy1 < clip.bottom ? gy1 : clip.bottom;
  if (r < l || b < t) return nullptr;
  // The narrowing loses nothing, because after clipping the edges lie within the clip rectangle.
  const TWinRect area{static_cast<i16>(l), static_cast<i16>(t), static_cast<i16>(r), static_cast<i16>(b)};
  // Held until the function returns, since ShadeRuns writes through pixel addresses.
  TMemLock lock(bitmap->GetPixels());
  if (!lock || !g_TextShadeCache) return ERR_UNKNOWN;
  u8 colour[3] = {};
  dc->PixelToColor(textPixel, colour);
  const TPixelType type = bitmap->GetType();
  const void* table = g_TextShadeCache->Get(colour, type, bitmap->GetPalette());
  if (!table) return ERR_UNKNOWN;
  const u64 boxWidth = static_cast<u64>(gx1 - gx0 + 1);
  // For a box 10 pixels wide with 3 columns cut off on the left and 2 rows cut off above, skip is
  // 2 * 10 + 3 = 23 and gap is 10 - 7 = 3.
  const u64 skip = static_cast<u64>(t - gy0) * boxWidth + static_cast<u64>(l - gx0);
  const u64 gap = boxWidth - static_cast<u64>(area.Width());
  TRunReader reader{runs, runCount};
  switch (type) {
    case PIXEL_PAL8:
      ShadeRuns(TShade8{static_cast<const u8*>(table)}, *bitmap, area, skip, gap, reader);
      break;
    case PIXEL_555: {
      const u16* t16 = static_cast<const u16*>(table);
      // Both 16-bit formats have 32 red values with 8 levels each, so the green-blue part starts
      // at entry 256 in either table.
      ShadeRuns(TShade16<10, 0x3FF, 0x7FFF>{t16, t16 + 256}, *bitmap, area, skip, gap, reader);
      break;
    }
    case PIXEL_565: {
      const u16* t16 = static_cast<const u16*>(table);
      ShadeRuns(TShade16<11, 0x7FF, 0xFFFF>{t16, t16 + 256}, *bitmap, area, skip, gap, reader);
      break;
    }
    case PIXEL_24:
      ShadeRuns(TShadeTrue<3>{static_cast<const u8*>(table), {colour[0], colour[1], colour[2]}}, *bitmap, area, skip,
                gap, reader);
      break;
    case PIXEL_32:
      ShadeRuns(TShadeTrue<4>{static_cast<const u8*>(table), {colour[0], colour[1], colour[2]}}, *bitmap, area, skip,
                gap, reader);
      break;
    default:
      break;
  }
  return nullptr;
}

namespace {

// UTF-8 to at most GLYPH_TEXT_CAPACITY - 1 UTF-16 characters; -1 when longer.
i32 DecodeText(const char* text, i32 count, char16_t* out) {
  if (!text) return -1;
  const u32 length = Utf8DecodedLength(text);
  const u32 n = count < 0 || static_cast<u32>(count) > length ? length : static_cast<u32>(count);
  if (n >= GLYPH_TEXT_CAPACITY) return -1;
  if (n > 0 && !Utf8ToUtf16(out, GLYPH_TEXT_CAPACITY, text, static_cast<i32>(n))) return -1;
  out[n] = 0;
  return static_cast<i32>(n);
}

}  // namespace

// The width is the left position after the last character, as Layout leaves it in left[n]. A null
// font, a null text or one too long for the buffer measures 0.
i32 FontMeasureText(const CGlyphFont* font, const char* text, i32 count) {
  if (!font) return 0;
  char16_t utf16[GLYPH_TEXT_CAPACITY];
  const i32 n = DecodeText(text, count, utf16);
  if (n < 0) return 0;
  i32 left[GLYPH_TEXT_CAPACITY];
  if (!font->Layout(utf16, n, nullptr, nullptr, left, nullptr, nullptr, GLYPH_TEXT_CAPACITY)) return 0;
  return left[n];
}

void FontDrawText(CDC* dc, CGlyphFont* font, i32 x, i32 y, const char* text, i32 count, u32 textPixel) {
  if (!font || !dc) return;
  char16_t utf16[GLYPH_TEXT_CAPACITY];
  const i32 n = DecodeText(text, count, utf16);
  if (n < 0) return;
  i32 left[GLYPH_TEXT_CAPACITY];
  if (!font->Layout(utf16, n, nullptr, nullptr, left, nullptr, nullptr, GLYPH_TEXT_CAPACITY)) return;
  // The result of each glyph is dropped on purpose, so one that cannot be drawn leaves a space and
  // the rest of the text still appears.
  for (i32 i = 0; i < n && utf16[i] != 0; ++i) (void)font->DrawGlyph(dc, x + left[i], y, utf16[i], textPixel);
}
