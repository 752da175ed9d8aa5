/*
 * Font tests describe glyphs, kerning and code ranges as plain structs; BuildAbcf turns them into
 * the bytes of a font file and OpenAbcf loads those into a CAAFont. The builder can also report
 * where it put each structure, so a test can overwrite a single field and see how the font reacts.
 * Drawn output is judged either against a stored picture or against the same text drawn where
 * nothing clips it. The helpers report failures through GoogleTest themselves, and a fatal one
 * ends only the helper, not the test that called it.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/TextShadeCache.h"

// Builders of small font files and the golden-picture check of the font
// tests. Golden pictures are BMP files in tests/fixtures/gfx/fonts/, compared
// pixel by pixel; ZV_UPDATE_GOLDEN=1 rewrites them from the current output.

namespace fonttest {

using Bytes = std::vector<u8>;

// Overwrites four existing bytes, lowest first: 0x12345678 becomes 78 56 34 12. The vector does
// not grow and the index is not checked, so at + 3 must lie inside it.
inline void PutU32(Bytes& bytes, u32 at, u32 value) {
  for (u32 i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
}
inline void AddU32(Bytes& bytes, u32 value) {
  for (u32 i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(value >> (8 * i)));
}
inline void AddI32(Bytes& bytes, i32 value) { AddU32(bytes, static_cast<u32>(value)); }
inline u32 GetU32(const Bytes& bytes, u32 at) {
  // Each byte is widened to u32 before the shift; as a promoted int, a byte of 0x80 or more
  // shifted by 24 would reach the sign bit.
  return u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24;
}

struct TTestGlyph {
  // Only the code of a range's first glyph is written to the file. The others follow from their
  // position, which is why the codes must be consecutive.
  u32 code;
  i32 a, b, c;
  TGlyphBox box;
  Bytes runs;
};

struct TTestKerning {
  u32 first, second;
  i32 amount;
};

struct TTestRange {
  std::vector<TTestGlyph> glyphs;  // consecutive codes
  std::vector<TTestKerning> kerning;
};

// An "ABCF" file with one face (key 12, 400, 0), ascent 8 and descent 2.
struct TAbcfSpec {
  std::vector<TTestRange> ranges;
  u32 defaultChar = '?';
  i32 ascent = 8;
  i32 descent = 2;
};

// Offsets of the structures in a built file, for tests that break them.
struct TAbcfLayout {
  // All positions count from the start of the file. There is one entry in blocks for each range,
  // in the order of the spec.
  u32 faceRecord = 0;
  u32 faceData = 0;
  u32 rangeRecords = 0;
  std::vector<u32> blocks;
};

// Appends the parts in file order and fills in positions and sizes once they are known. The names
// end at 47 and are padded to 48, where the face record starts; its 20 bytes put the face data at
// 68. After 14 metrics and the range count, the range records begin at 128, so with one range its
// block starts at 144.
inline Bytes BuildAbcf(const TAbcfSpec& spec, TAbcfLayout* layout = nullptr) {
  Bytes out(32, 0);
  std::memcpy(out.data(), "ABCF", 4);
  PutU32(out, 8, static_cast<u32>(out.size()));
  for (char c : std::string("Test Sans")) out.push_back(static_cast<u8>(c));
  out.push_back(0);
  PutU32(out, 12, static_cast<u32>(out.size()));
  for (char c : std::string("Book")) out.push_back(static_cast<u8>(c));
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  PutU32(out, 16, spec.defaultChar);
  PutU32(out, 20, 1);
  PutU32(out, 24, 1);
  PutU32(out, 28, static_cast<u32>(out.size()));
  TAbcfLayout where;
  where.faceRecord = static_cast<u32>(out.size());
  float key1 = 12.0f, key3 = 0.0f;
  u32 bits1, bits3;
  // The floats are stored as their bit patterns. Note the order in the record: 12, then 0, then
  // 400.
  std::memcpy(&bits1, &key1, 4);
  std::memcpy(&bits3, &key3, 4);
  AddU32(out, bits1);
  AddU32(out, bits3);
  AddI32(out, 400);
  AddU32(out, 0);
  AddU32(out, 0);
  where.faceData = static_cast<u32>(out.size());
  // The slots not listed are zero.
  const i32 metrics[14] = {spec.ascent, 0, 12, 10, spec.descent};
  for (i32 m : metrics) AddI32(out, m);
  AddU32(out, static_cast<u32>(spec.ranges.size()));
  where.rangeRecords = static_cast<u32>(out.size());
  // Reserves 16 bytes per range now, so that the blocks can be appended behind the records and the
  // records filled in afterwards.
  out.resize(out.size() + 16 * spec.ranges.size());
  PutU32(out, where.faceRecord + 12, where.faceData);
  // Measured before any block is added: 60 bytes plus 16 for each range. The blocks are not part
  // of this size.
  PutU32(out, where.faceRecord + 16, static_cast<u32>(out.size()) - where.faceData);
  for (std::size_t r = 0; r < spec.ranges.size(); ++r) {
    const TTestRange& range = spec.ranges[r];
    // The first 16 bytes receive the kerning position, kerning count, runs position and runs size.
    // Both positions count from the start of the block, not of the file. With two glyphs of 32
    // bytes and one kerning pair of 12, kerning is at 80 and the runs are at 92.
    Bytes block(16, 0);
    Bytes runs;
    for (const TTestGlyph& g : range.glyphs) {
      AddI32(block, g.a);
      AddI32(block, g.b);
      AddI32(block, g.c);
      AddI32(block, g.box.left);
      AddI32(block, g.box.top);
      AddI32(block, g.box.right);
      AddI32(block, g.box.bottom);
      // The size before this glyph's runs are added is their start within the shared runs of the
      // range.
      AddU32(block, static_cast<u32>(runs.size()));
      runs.insert(runs.end(), g.runs.begin(), g.runs.end());
    }
    PutU32(block, 0, static_cast<u32>(block.size()));
    PutU32(block, 4, static_cast<u32>(range.kerning.size()));
    for (const TTestKerning& k : range.kerning) {
      AddU32(block, k.first);
      AddU32(block, k.second);
      AddI32(block, k.amount);
    }
    PutU32(block, 8, static_cast<u32>(block.size()));
    PutU32(block, 12, static_cast<u32>(runs.size()));
    block.insert(block.end(), runs.begin(), runs.end());
    const u32 record = where.rangeRecords + static_cast<u32>(16 * r);
    where.blocks.push_back(static_cast<u32>(out.size()));
    PutU32(out, record, static_cast<u32>(out.size()));
    PutU32(out, record + 4, static_cast<u32>(block.size()));
    // An empty range has no first glyph to ask, so its first code is written as 0.
    PutU32(out, record + 8, range.glyphs.empty() ? 0 : range.glyphs[0].code);
    PutU32(out, record + 12, static_cast<u32>(range.glyphs.size()));
    out.insert(out.end(), block.begin(), block.end());
  }
  // The total length can only be written after the last block.
  PutU32(out, 4, static_cast<u32>(out.size()));
  if (layout) *layout = where;
  return out;
}

// Runs of one level covering n pixels.
inline Bytes Runs(u32 level, u32 n) {
  Bytes runs;
  while (n > 0) {
    const u32 k = n > 32 ? 32 : n;
    // The level takes the top three bits and the length minus one the low five, so a byte covers 1
    // to 32 pixels. 40 pixels of level 7 give 0xFF for 32 and 0xE7 for the other 8. Levels above 7
    // do not fit.
    runs.push_back(static_cast<u8>(level << 5 | (k - 1)));
    n -= k;
  }
  return runs;
}
// The parts one after the other.
template <class... Parts>
Bytes Cat(const Parts&... parts) {
  Bytes out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

inline std::unique_ptr<CAAFont> OpenAbcf(const Bytes& bytes) {
  auto font = std::make_unique<CAAFont>();
  // A failed open is reported, but the font is returned all the same, so the calling test carries
  // on with it.
  EXPECT_EQ(font->OpenBytes(bytes.data(), static_cast<u32>(bytes.size())), nullptr);
  return font;
}

// The process-wide shade cache for one test.
class TShadeCacheScope {
 public:
  TShadeCacheScope() { CreateTextShadeCache(); }
  ~TShadeCacheScope() { DestroyTextShadeCache(); }
  // A copy would destroy the shared cache a second time when it went out of scope.
  TShadeCacheScope(const TShadeCacheScope&) = delete;
  TShadeCacheScope& operator=(const TShadeCacheScope&) = delete;
};

inline std::string GoldenBmpPath(const std::string& name) { return gfxtest::FixturePath("fonts/" + name + ".bmp"); }

inline std::string BmpBytes(CBitmap& bitmap) {
  std::vector<u8> buffer(1024 + bitmap.GetSize());
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  EXPECT_EQ(WriteBmp(&file, &bitmap), nullptr);
  // Cuts the buffer to what was really written; the unused tail would otherwise end up in the
  // golden file.
  return std::string(reinterpret_cast<const char*>(buffer.data()), file.GetPosition());
}

// Compares the bitmap with the golden BMP pixel by pixel (or rewrites it).
inline void ExpectGoldenBmp(const std::string& name, CBitmap& bitmap) {
  const std::string path = GoldenBmpPath(name);
  // In update mode nothing is compared, so such a run says nothing about whether the picture is
  // right.
  if (gfxtest::UpdatingGolden()) {
    gfxtest::WriteFileBytes(path, BmpBytes(bitmap));
    return;
  }
  std::string bytes = gfxtest::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << "missing golden picture " << path;
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TErrorId error = nullptr;
  std::unique_ptr<CBitmap> want = ReadBmp(&file, &error);
  ASSERT_TRUE(want) << path << ": " << error;
  ASSERT_EQ(want->GetWidth(), bitmap.GetWidth());
  ASSERT_EQ(want->GetHeight(), bitmap.GetHeight());
  // GetPixel gives raw values, which can only be compared when both bitmaps have the same pixel
  // type.
  ASSERT_EQ(want->GetType(), bitmap.GetType());
  i32 differences = 0;
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) {
      // The counter moves only on a differing pixel and keeps counting after the fifth, so the log
      // stays short while the final check still shows the full number.
      if (want->GetPixel(x, y) != bitmap.GetPixel(x, y) && differences++ < 5) {
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is 0x" << std::hex << bitmap.GetPixel(x, y)
                      << ", golden 0x" << want->GetPixel(x, y);
      }
    }
  }
  EXPECT_EQ(differences, 0) << "differing pixels in " << path;
}

// A background that differs from pixel to pixel, so shading and skipped
// pixels show.
inline u32 Pattern555(i32 x, i32 y) { return static_cast<u32>((x * 3 + y * 5) & 0x1F) << 5 | ((x ^ y) & 0x1F); }

// Draws text with draw(dc, x, y) onto a w x h surface at positions around
// every edge and corner, and onto a large reference surface where nothing is
// clipped. Inside the small surface's clip rectangle every pixel must equal
// the reference's; outside it the background must stay. The small surface
// also has its origin moved, which drawing must honour.
template <class Draw>
void ExpectClipsLikeReference(i16 w, i16 h, i32 textW, i32 textH, const TWinRect& clip, Draw draw) {
  // Wide enough that the text stays on the reference at every position of the sweep. For text 24 x
  // 3 and w 12 the margin is 28 and the reference 68 wide: px runs from -25 to 13, so the text
  // covers x 3 to 64 at most.
  const i32 margin = textW > textH ? textW + 4 : textH + 4;
  for (i32 py = -textH - 1; py <= h + 1; py += 1) {
    for (i32 px = -textW - 1; px <= w + 1; px += 2) {
      auto reference =
          gfxtest::MakeBitmap(static_cast<i16>(w + 2 * margin), static_cast<i16>(h + 2 * margin), PIXEL_555);
      auto small = gfxtest::MakeBitmap(w, h, PIXEL_555);
      for (i32 y = 0; y < reference->GetHeight(); ++y) {
        // Shifted by the margin, so that reference pixel (x + margin, y + margin) has the same
        // background as small pixel (x, y).
        for (i32 x = 0; x < reference->GetWidth(); ++x) reference->SetPixel(x, y, Pattern555(x - margin, y - margin));
      }
      for (i32 y = 0; y < h; ++y) {
        for (i32 x = 0; x < w; ++x) small->SetPixel(x, y, Pattern555(x, y));
      }
      {
        CMemoryDC referenceDc(reference.get());
        draw(referenceDc, px + margin, py + margin);
        CMemoryDC dc(small.get());
        // The clip rectangle and text position below are moved back by the same 3 and 2, so both
        // land where the reference expects them. Drawing that ignored the origin would come out 3
        // pixels left and 2 up.
        dc.OffsetOrigin(3, 2);
        dc.SetClipRect(TWinRect{static_cast<i16>(clip.left - 3), static_cast<i16>(clip.top - 2),
                                static_cast<i16>(clip.right - 3), static_cast<i16>(clip.bottom - 2)});
        draw(dc, px - 3, py - 2);
      }
      for (i32 y = 0; y < h; ++y) {
        for (i32 x = 0; x < w; ++x) {
          const u32 want = clip.Contains(x, y) ? reference->GetPixel(x + margin, y + margin) : Pattern555(x, y);
          if (small->GetPixel(x, y) != want) {
            ADD_FAILURE() << "text at (" << px << ", " << py << "): pixel (" << x << ", " << y << ") is 0x" << std::hex
                          << small->GetPixel(x, y) << ", want 0x" << want;
            // One wrong pixel is enough: going on would repeat the failure for many pixels and
            // positions.
            return;
          }
        }
      }
    }
  }
}

}  // namespace fonttest
