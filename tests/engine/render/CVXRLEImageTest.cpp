/*
 * Compares run-length coded sprites with expectations computed independently, from per-pixel
 * formulas to literal record bytes. Small bitmaps go through BuildTiles, or through BMP files and
 * LoadFile, and the resulting image is drawn, written, read back or cloned. A null error value
 * means success, and Read expects the record without its six magic bytes, which is why written
 * bytes are cut at 6 before they are read. The palette shader cache and the RLE store are global,
 * so a test sets them up before the draw or read that depends on them.
 */
#include "engine/render/CVXRLEImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/CPaletteShaderCache.h"
#include "zovm/gfx/ColorTools.h"
#include "engine/render/Colours.h"
#include "engine/render/TVXDrawEffects.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CMappedFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "tests/support/BuildPaths.h"

using namespace render_test;

namespace {

// In 5-5-5 this is red 31, green 0, blue 31, the magenta that marks a transparent pixel.
constexpr u16 KEY15 = 0x7C1F;
constexpr u32 KEY8 = 0;
constexpr i32 CELL_W = 20;
constexpr i32 CELL_H = 14;

// For tests that need no side file: the image module starts with a null store path. TearDown also
// drops the global shader cache, so shades installed by one test cannot colour the draws of the
// next.
class RLEImageTest : public ::testing::Test {
 protected:
  void SetUp() override { RLEImagesInit(nullptr); }
  void TearDown() override {
    g_PaletteShaderCache.reset();
    RLEImagesShutdown();
  }
};

// For tests that use files by relative name. The base fixture is set up first and torn down last,
// so the image module lives entirely within it.
class RLEImageFileTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    RLEImagesInit(nullptr);
  }
  void TearDown() override {
    // Closes the store even when a test stopped at a failed ASSERT between opening and closing it.
    // It also runs after tests that never opened one.
    RLEStoreCloseWrite();
    RLEImagesShutdown();
    CurrentFolderTest::TearDown();
  }
};

// Two cells side by side: the first holds a sprite with holes inside the rect
// (3, 2)-(16, 11), the second only key pixels.
std::unique_ptr<CBitmap> MakeSheet(TPixelType type, u32 key) {
  auto sheet = MakeBitmap(2 * CELL_W, CELL_H, type);
  u32 state = 5;
  for (i32 y = 0; y < CELL_H; ++y) {
    for (i32 x = 0; x < 2 * CELL_W; ++x) {
      // Unsigned arithmetic wraps, so the sequence is the same on every run. The state advances
      // for pixels outside the sprite too, which gives the 8-bit and the 15-bit sheet the same
      // holes.
      state = state * 1103515245u + 12345u;
      const bool inside = x >= 3 && x <= 16 && y >= 2 && y <= 11;
      // Two opposite corners, (3, 2) and (16, 11), are never holes. They pin the tight rect that
      // the tests expect, whatever the generator yields for the other pixels.
      const bool hole = (x * 7 + y * 3 + (state >> 29)) % 5 == 0 && !(x == 3 && y == 2) && !(x == 16 && y == 11);
      u32 value = type == PIXEL_PAL8 ? (state >> 16) & 0xFF : (state >> 12) & 0x7FFF;
      // An opaque pixel must not equal the key or it would become an unplanned hole. Flipping the
      // lowest bit turns index 0 into 1 and 0x7C1F into 0x7C1E.
      if (value == key) value ^= 1;
      sheet->SetPixel(x, y, inside && !hole ? value : key);
    }
  }
  return sheet;
}

std::unique_ptr<CPalette> MakePalette() {
  auto palette = std::make_unique<CPalette>();
  EXPECT_EQ(palette->SetSize(256), nullptr);
  // The mask wraps the product to 24 bits. The multiplier is odd, so all 256 entries still differ;
  // entry 1, for example, is 0x2A3753.
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(palette->SetEntry(i, (i * 0x0A0713u + 0x203040u) & 0xFFFFFF), nullptr);
  EXPECT_EQ(palette->Build555Table(), nullptr);
  return palette;
}

// Copies the 256 table values out while the lock is held, so callers can compare them after the
// lock and even the palette are gone.
std::vector<u16> Table555(const CPalette& palette) {
  TMemLock lock(palette.Get555Table());
  const u16* values = lock.As<const u16>();
  return std::vector<u16>(values, values + 256);
}

// What a draw of the sheet's first cell at (x, y) must leave: f(source
// value, target pixel) wherever the source is opaque and inside the clip.
void ReferenceDraw(const CBitmap& sheet, u32 key, CBitmap& target, i32 x, i32 y, const TWinRect& clip,
                   const std::function<u32(u32, u32)>& f) {
  for (i32 sy = 0; sy < CELL_H; ++sy) {
    for (i32 sx = 0; sx < CELL_W; ++sx) {
      const u32 value = sheet.GetPixel(sx, sy);
      const i32 tx = x + sx;
      const i32 ty = y + sy;
      // The right and bottom clip edges are inclusive: a pixel at tx == clip.right is still drawn.
      if (value == key || tx < clip.left || tx > clip.right || ty < clip.top || ty > clip.bottom) continue;
      target.SetPixel(tx, ty, f(value, target.GetPixel(tx, ty)));
    }
  }
}

// Moves a 5-bit channel towards 31 by up to 40 percent of the distance, scaled by strength / 8.
// The integer divisions are part of the expected result: for c = 11 and strength 8, 20 * 40 / 100
// = 8, so the result is 19; 31 stays 31.
i32 Brighten(i32 c, i32 strength) { return c + (strength * ((31 - c) * 40 / 100)) / 8; }

}  // namespace

// Every draw mode equals a per-pixel reference at places that cut the sprite
// at each edge of the clip and of the bitmap, through a surface and straight
// into the bitmap.
TEST_F(RLEImageTest, DrawModesMatchAPerPixelReferenceClippedAtEveryEdge) {
  auto sheet15 = MakeSheet(PIXEL_555, KEY15);
  auto sheet8 = MakeSheet(PIXEL_PAL8, KEY8);
  auto palette = MakePalette();
  const std::vector<u16> own = Table555(*palette);
  // The expected shades come from a separate default-built cache. The cases install another
  // default-built one, so both hold the same shades for slot 3.
  const CPaletteShaderCache shadesOnly;
  const u16* slot3 = shadesOnly.GetPlayerShades(3);
  std::vector<u16> shades3(slot3, slot3 + 64);

  TVXDrawEffects none;
  TVXDrawEffects bright;
  bright.Add(EFFECT_BRIGHTEN, 8);
  TVXDrawEffects translucent;
  translucent.alpha = 40;
  TVXDrawEffects player3;
  player3.Add(EFFECT_PLAYER, 3);
  TVXDrawEffects player3Faded = player3;
  player3Faded.alpha = 70;
  TVXDrawEffects light60;
  light60.layerPercent = 60;
  TVXDrawEffects dark22;
  // Bit 7 selects darkening and the low bits give the strength: 150 - 128 = 22.
  dark22.layerPercent = 150;

  // Percentage mix of source over target, truncated per channel: at t = 40, source 31 over target
  // 0 gives 12.4, stored as 12.
  auto alpha = [](i32 t) {
    return [t](u32 s, u32 d) {
      return PerChannel(s, d, [t](i32 a, i32 b) { return static_cast<i32>((double(a) * t + double(b) * (100 - t)) / 100); });
    };
  };
  // The source channel acts as the amount of light. Source 0 leaves the target alone, while source
  // 31 at t = 100 raises it to 31.
  auto lighten = [](i32 t) {
    return [t](u32 s, u32 d) {
      return PerChannel(s, d, [t](i32 a, i32 b) { return static_cast<i32>(b + (31.0 - b) * a * t / 3100); });
    };
  };
  // Only indices 0 to 63 follow the player's shades; from 64 on, a pixel keeps the colour of the
  // image's own palette.
  auto playerColour = [&](u32 index) { return index < 64 ? shades3[index] : own[index]; };

  // One draw mode with its inputs. The indexed flag picks the sheet, the key and whether a palette
  // is attached. The expected function takes the source value and the old target pixel and returns
  // the new one; left null, it means the target must stay untouched.
  struct Case {
    const char* name;
    i32 drawMode;
    bool indexed;
    ERLE2Kind kind;
    const TVXDrawEffects* effects;
    bool cache;
    std::function<u32(u32, u32)> expected;
  };
  // The shadow case ignores the source value and halves the target. Its mask 0x3DEF removes the
  // bit that the shift pushes into the neighbouring channel, so 0x7FFF becomes 0x3DEF, 15 in each
  // channel. Darkening works inversely to lightening: source 31 leaves the target as it was, and
  // source 0 at 22 percent takes a target channel of 31 down to 24.
  const Case cases[] = {
      {"normal", DRAW_NORMAL, false, ERLE2Kind::PIXELS, nullptr, false, [](u32 s, u32) { return s; }},
      {"index, own palette", DRAW_INDEX, true, ERLE2Kind::PIXELS, nullptr, true,
       [&](u32 s, u32) { return own[s]; }},
      {"index, no effects in the record", DRAW_INDEX, true, ERLE2Kind::PIXELS, &none, true,
       [&](u32 s, u32) { return own[s]; }},
      {"index, brightened through the cache", DRAW_INDEX, true, ERLE2Kind::PIXELS, &bright, true,
       [&](u32 s, u32) {
         const u16 c = own[s];
         return static_cast<u32>(Brighten(c >> 10 & 31, 8) << 10 | Brighten(c >> 5 & 31, 8) << 5 | Brighten(c & 31, 8));
       }},
      {"index, alpha 40 through the cache", DRAW_INDEX, true, ERLE2Kind::PIXELS, &translucent, true,
       [&](u32 s, u32 d) { return alpha(40)(own[s], d); }},
      {"index, alpha 40 without a cache", DRAW_INDEX, true, ERLE2Kind::PIXELS, &translucent, false,
       [&](u32 s, u32 d) { return alpha(40)(own[s], d); }},
      {"player colour, slot 3", DRAW_PLAYER_COLOR, true, ERLE2Kind::PIXELS, &player3, true,
       [&](u32 s, u32) { return playerColour(s); }},
      {"player colour, slot 3 at alpha 70", DRAW_PLAYER_COLOR, true, ERLE2Kind::PIXELS, &player3Faded, true,
       [&](u32 s, u32 d) { return alpha(70)(playerColour(s), d); }},
      {"player colour without a cache", DRAW_PLAYER_COLOR, true, ERLE2Kind::PIXELS, &player3, false,
       [&](u32 s, u32) { return own[s]; }},
      {"shadow", DRAW_SHADOW, false, ERLE2Kind::SHAPE, nullptr, false,
       [](u32, u32 d) { return (d >> 1) & 0x3DEF; }},
      {"clouds without a record lighten fully", DRAW_CLOUDS, false, ERLE2Kind::PIXELS, nullptr, false, lighten(100)},
      {"clouds at 60", DRAW_CLOUDS, false, ERLE2Kind::PIXELS, &light60, false, lighten(60)},
      {"clouds at 150 darken by 22", DRAW_CLOUDS, false, ERLE2Kind::PIXELS, &dark22, false,
       [](u32 s, u32 d) {
         return PerChannel(s, d, [](i32 a, i32 b) { return static_cast<i32>(b - b * 22.0 * (31 - a) / 3100); });
       }},
      {"nothing", DRAW_NOTHING, false, ERLE2Kind::PIXELS, nullptr, false, nullptr},
  };
  // Lies strictly inside the 64 x 48 bitmap, so a draw that clipped only to the bitmap would leave
  // pixels the reference does not have.
  const TWinRect clip{4, 3, 58, 41};
  const TWinRect whole{0, 0, 63, 47};
  // The opaque part covers x + 3 to x + 16 and y + 2 to y + 11. Thus (20, 20) is uncut, (0, 0)
  // loses one column and one row to the clip, (50, 36) crosses the right and bottom edges, and
  // (-15, -10) touches the bitmap but misses the clip entirely.
  const i32 places[][2] = {{-15, -10}, {-3, 5}, {20, 20}, {50, 36}, {55, 44}, {30, -12}, {-18, 35}, {62, 46},
                           {0, 0},     {44, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CBitmap& sheet = c.indexed ? *sheet8 : *sheet15;
    const u32 key = c.indexed ? KEY8 : KEY15;
    CVXRLEImage image;
    ASSERT_EQ(image.BuildTiles(sheet, 2, 1, c.kind), nullptr);
    image.SetDrawMode(c.drawMode);
    if (c.indexed) {
      // The image takes ownership of the palette it is given, so each case hands over a copy and
      // keeps the original for the next one.
      image.SetPalette(std::make_unique<CPalette>(*palette));
      ASSERT_EQ(image.GetPalette()->Build555Table(), nullptr);
    }
    if (c.cache) {
      g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    } else {
      // Without this the cache of an earlier case would still be installed, and the cases meant to
      // run without one would not test that path.
      g_PaletteShaderCache.reset();
    }
    // The rect is relative to the cell and includes its right and bottom pixels.
    EXPECT_EQ(image.GetFrameRect(), (TRect{3, 2, 16, 11}));
    for (const auto& place : places) {
      SCOPED_TRACE(testing::Message() << "at " << place[0] << ", " << place[1]);
      auto target = MakeTarget(64, 48);
      auto expected = MakeTarget(64, 48);
      {
        // The surface lives only in this block, so it is gone before the target's pixels are
        // compared.
        CMemoryDC surface(target.get());
        surface.SetClipRect(clip);
        image.DrawEffects(surface, place[0], place[1], c.effects);
      }
      if (c.expected) ReferenceDraw(sheet, key, *expected, place[0], place[1], clip, c.expected);
      EXPECT_EQ(Pixels(*target), Pixels(*expected));

      // The direct draw has no clip rect, so the reference is cut by the bitmap alone. Top-down
      // rows are requested here, which also checks the row addressing.
      auto direct = MakeTarget(64, 48, ROW_TOP_DOWN);
      auto directExpected = MakeTarget(64, 48, ROW_TOP_DOWN);
      image.DrawToBitmap(*direct, place[0], place[1], c.effects);
      if (c.expected) ReferenceDraw(sheet, key, *directExpected, place[0], place[1], whole, c.expected);
      EXPECT_EQ(Pixels(*direct), Pixels(*directExpected));
    }
    // The empty second cell draws nothing.
    ASSERT_EQ(image.SetFrame(1, 0), nullptr);
    auto target = MakeTarget(64, 48);
    image.DrawToBitmap(*target, 0, 0, c.effects);
    EXPECT_EQ(Pixels(*target), Pixels(*MakeTarget(64, 48)));
  }
}

TEST_F(RLEImageTest, BlendTablesFollowTheirFormulas) {
  for (i32 t : {0, 1, 37, 99, 100}) {
    // Each table has 32 x 32 entries, with the source channel choosing the row and the target
    // channel the column. For t = 37, source 31 and target 0, alpha holds 11.47 cut to 11.
    const u8* alpha = RLEAlphaTable(t);
    const u8* lighten = RLELightenTable(t);
    const u8* darken = RLEDarkenTable(t);
    ASSERT_TRUE(alpha && lighten && darken);
    for (i32 s = 0; s < 32; ++s) {
      for (i32 d = 0; d < 32; ++d) {
        EXPECT_EQ(alpha[s * 32 + d], static_cast<i32>((double(s) * t + double(d) * (100 - t)) / 100));
        EXPECT_EQ(lighten[s * 32 + d], static_cast<i32>(d + (31.0 - d) * s * t / 3100));
        EXPECT_EQ(darken[s * 32 + d], static_cast<i32>(d - double(d) * t * (31 - s) / 3100));
      }
    }
  }
  // Strengths outside 0 to 100 have no table; a caller of these functions must clamp first, as the
  // cloud lookup below does.
  EXPECT_EQ(RLEAlphaTable(101), nullptr);
  EXPECT_EQ(RLELightenTable(-1), nullptr);
  // A table is made once and kept.
  EXPECT_EQ(RLEAlphaTable(37), RLEAlphaTable(37));
  // The strength byte of clouds: bit 7 darkens, strengths past 100 clamp.
  EXPECT_EQ(RLECloudTable(150), RLEDarkenTable(22));
  // Comparing pointers is enough because a table is kept once made. 255 has bit 7 set and a
  // strength of 127, which clamps to 100.
  EXPECT_EQ(RLECloudTable(100), RLELightenTable(100));
  EXPECT_EQ(RLECloudTable(120), RLELightenTable(100));
  EXPECT_EQ(RLECloudTable(255), RLEDarkenTable(100));
}

TEST_F(RLEImageTest, TilesCellsAndDropsTheRemainder) {
  // 3 x 2 cells of 10 x 10 in a 31 x 21 picture; the last column and row are
  // beyond the grid and their pixels are ignored.
  auto sheet = MakeBitmap(31, 21, PIXEL_555);
  for (i32 y = 0; y < 21; ++y) {
    for (i32 x = 0; x < 31; ++x) sheet->SetPixel(x, y, KEY15);
  }
  // This pixel and the next lie in column 30 and row 20. 31 / 3 and 21 / 2 both give 10, so the
  // grid ends at column 29 and row 19.
  sheet->SetPixel(30, 5, 0x1111);
  sheet->SetPixel(4, 20, 0x1111);
  sheet->SetPixel(2, 3, 0x0101);  // cell (0, 0)
  sheet->SetPixel(7, 8, 0x0202);
  sheet->SetPixel(25, 14, 0x0303);  // cell (2, 1)
  CVXRLEImage image;
  ASSERT_EQ(image.BuildTiles(*sheet, 3, 2, ERLE2Kind::PIXELS), nullptr);
  EXPECT_EQ(image.GetColumns(), 3);
  EXPECT_EQ(image.GetRows(), 2);
  EXPECT_EQ(image.GetTile(0, 0)->Rect, (TRect{2, 3, 7, 8}));
  // Rects are cell-relative: sheet pixel (25, 14) minus the cell's origin (20, 10) is (5, 4), and
  // a single pixel has equal left and right.
  EXPECT_EQ(image.GetTile(2, 1)->Rect, (TRect{5, 4, 5, 4}));
  // An empty cell has its left and top at the cell size and its right and bottom at 0, so left
  // exceeds right, and it holds no run data.
  EXPECT_EQ(image.GetTile(1, 0)->Rect, (TRect{10, 10, 0, 0}));
  EXPECT_FALSE(image.GetTile(1, 0)->Image);
  EXPECT_EQ(image.GetTile(0, 2), nullptr);
  // Bounds use cell coordinates as well. The pixel of cell (2, 1) counts as (5, 4), inside the
  // rect of cell (0, 0), and widens nothing.
  EXPECT_EQ(image.GetBounds(), (TRect{2, 3, 7, 8}));
  ASSERT_EQ(image.SetFrame(0, 0), nullptr);
  EXPECT_FALSE(image.IsTransparentAt(2, 3));
  EXPECT_TRUE(image.IsTransparentAt(3, 3));
  EXPECT_TRUE(image.IsTransparentAt(-100, 3));
  ASSERT_EQ(image.SetFrame(1, 0), nullptr);
  EXPECT_TRUE(image.IsTransparentAt(0, 0));
  EXPECT_EQ(image.GetFrameRect(), (TRect{10, 10, 0, 0}));
  // A frame outside the grid is empty and draws nothing.
  ASSERT_EQ(image.SetFrame(7, -1), nullptr);
  EXPECT_TRUE(image.GetFrameRect().IsEmpty());
  auto target = MakeTarget(16, 16);
  image.DrawToBitmap(*target, 0, 0, nullptr);
  EXPECT_EQ(Pixels(*target), Pixels(*MakeTarget(16, 16)));
}

namespace {

// The smallest record: one opaque pixel in the first of two 4 x 3 cells.
std::unique_ptr<CVXRLEImage> MakeTinyImage() {
  auto sheet = MakeBitmap(4, 6, PIXEL_555);
  for (i32 y = 0; y < 6; ++y) {
    for (i32 x = 0; x < 4; ++x) sheet->SetPixel(x, y, KEY15);
  }
  sheet->SetPixel(1, 1, 0x1234);
  auto image = std::make_unique<CVXRLEImage>();
  // A failed load must leave the object usable, since the same image is built from the sheet right
  // afterwards.
  EXPECT_EQ(image->LoadFile(nullptr, 1, 2, DRAW_NORMAL), ERR_NOTFOUND);
  EXPECT_EQ(image->BuildTiles(*sheet, 1, 2, ERLE2Kind::PIXELS), nullptr);
  image->SetDrawMode(DRAW_NORMAL);
  return image;
}

// Spells out numbers as four little-endian bytes each, so that expected records do not depend on
// the byte order of the machine.
std::string Words(std::initializer_list<u32> words) {
  std::string out;
  for (u32 w : words) {
    u8 b[4];
    little_endian::PutU32(b, w);
    out.append(reinterpret_cast<const char*>(b), 4);
  }
  return out;
}

}  // namespace

TEST_F(RLEImageTest, WritesTheRecordByteForByte) {
  auto image = MakeTinyImage();
  CStringFile file;
  ASSERT_EQ(image->Write(file, EVXImageData::INLINE), nullptr);
  // After the magic come five header words, the last two being 1 column and 2 rows, then the first
  // cell's rect, a single pixel at (1, 1).
  std::string expected = "IMGRLE" + Words({0, 0, 0, 1, 2}) + Words({1, 1, 1, 1});
  // The explicit length keeps the zero byte, which would otherwise end the literal. The 6 is the
  // size of the tile data appended next, whose last two bytes are the pixel 0x1234, low byte
  // first.
  expected += "RLE2" + Words({1, 1}) + std::string("\x03\x00", 2) + Words({6, 0, 0, KEY15});
  expected += std::string("\x02\x00\x00\x01\x34\x12", 6);
  // The second cell is empty, so its rect is the inverted one for a 4 x 3 cell.
  expected += Words({4, 3, 0, 0}) + Words({0});
  EXPECT_EQ(file.bytes, expected);
}

TEST_F(RLEImageTest, RecordRoundTripsExactly) {
  auto sheet = MakeSheet(PIXEL_PAL8, KEY8);
  for (i32 mode : {DRAW_INDEX, DRAW_PLAYER_COLOR}) {
    SCOPED_TRACE(mode);
    CVXRLEImage image;
    ASSERT_EQ(image.BuildTiles(*sheet, 2, 1, ERLE2Kind::PIXELS), nullptr);
    image.SetDrawMode(mode);
    image.SetPalette(MakePalette());
    if (mode == DRAW_PLAYER_COLOR) {
      // The stored 5-5-5 table need not follow the entries.
      TMemLock table(image.GetPalette()->Get555Table());
      // 0x6666 stands in the table regardless of the palette entries. If reading rebuilt the table
      // from the entries, the comparison below would fail.
      std::fill(table.As<u16>(), table.As<u16>() + 64, u16{0x6666});
    }
    // Selects a column other than 0, so the check after reading proves that the current frame is
    // stored in the record.
    ASSERT_EQ(image.SetFrame(1, 0), nullptr);
    CStringFile first;
    ASSERT_EQ(image.Write(first, EVXImageData::INLINE), nullptr);
    CStringFile in(first.bytes.substr(6));
    CVXRLEImage read;
    ASSERT_EQ(read.Read(in, EVXImageData::INLINE), nullptr);
    // The reader must stop exactly at the record's end, or whatever follows it in a file would be
    // misread.
    EXPECT_EQ(in.position, in.bytes.size());
    EXPECT_EQ(read.GetDrawMode(), mode);
    EXPECT_EQ(read.GetColumn(), 1);
    EXPECT_EQ(read.GetBounds(), image.GetBounds());
    EXPECT_EQ(Table555(*read.GetPalette()), Table555(*image.GetPalette()));
    const CRLE2Image* a = image.GetTile(0, 0)->Image.get();
    const CRLE2Image* b = read.GetTile(0, 0)->Image.get();
    ASSERT_EQ(a->GetDataSize(), b->GetDataSize());
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), a->GetDataSize()), 0);
    CStringFile second;
    ASSERT_EQ(read.Write(second, EVXImageData::INLINE), nullptr);
    EXPECT_EQ(second.bytes, first.bytes);
  }
}

namespace {

// A valid inline record of an index image, magic removed.
std::string GoodRecord() {
  auto sheet = MakeSheet(PIXEL_PAL8, KEY8);
  CVXRLEImage image;
  EXPECT_EQ(image.BuildTiles(*sheet, 2, 1, ERLE2Kind::PIXELS), nullptr);
  image.SetDrawMode(DRAW_INDEX);
  image.SetPalette(MakePalette());
  CStringFile file;
  EXPECT_EQ(image.Write(file, EVXImageData::INLINE), nullptr);
  return file.bytes.substr(6);
}

// Takes the string by value, so the caller's record stays intact. Four bytes must exist from the
// offset on, or the replacement would lengthen the record.
std::string Patched(std::string bytes, size_t at, u32 value) {
  u8 b[4];
  little_endian::PutU32(b, value);
  bytes.replace(at, 4, reinterpret_cast<const char*>(b), 4);
  return bytes;
}

}  // namespace

// Bad counts, rects, runs and palettes are refused once at load; the image
// is left empty and safe to draw.
TEST_F(RLEImageTest, RefusesBrokenRecords) {
  const std::string good = GoodRecord();
  // Offsets: 0 draw mode, 12 columns, 16 rows, 20 first rect, 36 first tile,
  // the tile's row table at 36 + 30.
  const size_t tile = 36;
  // The record ends with the palette: a four-byte count, then 1024 bytes for 256 entries.
  const size_t paletteCount = good.size() - 4 * 256 - 4;
  struct Case {
    const char* name;
    std::string bytes;
    TErrorId want;
  };
  // Several values aim at one check each. 0x10000 x 0x10000 cells is 2^32, which is 0 in 32 bits.
  // A right edge of 17 makes the rect 15 wide against a tile of 14. The far-off rect is still 14
  // wide, so only its position is wrong. The last case cuts the palette count in half, hence the
  // end-of-file error.
  const Case cases[] = {
      {"unknown draw mode", Patched(good, 0, 9), ERR_INVALIDFORMAT},
      {"negative columns", Patched(good, 12, 0xFFFFFFFF), ERR_INVALIDFORMAT},
      {"a grid of 4 G cells", Patched(Patched(good, 12, 0x10000), 16, 0x10000), ERR_INVALIDFORMAT},
      {"more cells than bytes", Patched(good, 16, 4000), ERR_INVALIDFORMAT},
      {"rect wider than its tile", Patched(good, 28, 17), ERR_INVALIDFORMAT},
      {"rect far off", Patched(Patched(good, 20, 0x7FFFFFF0), 28, 0x7FFFFFFD), ERR_INVALIDFORMAT},
      {"tile magic", Patched(good, tile, 0), ERR_INVALIDFORMAT},
      {"tile data size past the end", Patched(good, tile + 14, 0x7FFFFFFF), ERR_INVALIDFORMAT},
      {"row offset outside the runs", Patched(good, tile + 30, 0xFFFF), ERR_INVALIDFORMAT},
      {"palette of 257", Patched(good, paletteCount, 257), ERR_INVALIDFORMAT},
      {"palette count past the end", good.substr(0, paletteCount + 2), ERR_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStringFile file(c.bytes);
    CVXRLEImage image;
    const TErrorId got = image.Read(file, EVXImageData::INLINE);
    EXPECT_EQ(got, c.want);
    // A refused record must not leave a partly filled image: tiles, bounds and palette are all
    // checked, then a draw is run on the result.
    EXPECT_EQ(image.GetTile(0, 0), nullptr);
    EXPECT_TRUE(image.GetBounds().IsEmpty());
    EXPECT_EQ(image.GetPalette(), nullptr);
    auto target = MakeTarget(32, 32);
    image.DrawToBitmap(*target, 0, 0, nullptr);
  }
  // Every cut of the record is refused.
  for (size_t size = 0; size < good.size(); ++size) {
    CStringFile file(good.substr(0, size));
    CVXRLEImage image;
    EXPECT_NE(image.Read(file, EVXImageData::INLINE), nullptr) << size;
  }
}

TEST_F(RLEImageFileTest, SideFilePixelsEqualInlinePixelsAndCopiesOwnTheirData) {
  auto sheet = MakeSheet(PIXEL_555, KEY15);
  CVXRLEImage image;
  ASSERT_EQ(image.BuildTiles(*sheet, 2, 1, ERLE2Kind::PIXELS), nullptr);
  image.SetDrawMode(DRAW_NORMAL);

  // Without a write store a side-file reference cannot be written.
  CStringFile refused;
  EXPECT_EQ(image.Write(refused, EVXImageData::SIDE_FILE), ERR_WHATAMESS);

  ASSERT_EQ(RLEStoreOpenWrite("rle.mmp"), nullptr);
  // Append returns the offset of the added bytes, 0 for the first. The four lead bytes push the
  // tile to offset 4, so a reader that ignored the stored offset would be caught.
  ASSERT_EQ(RLEStoreAppend(reinterpret_cast<const u8*>("lead"), 4), 0);
  CStringFile side;
  ASSERT_EQ(image.Write(side, EVXImageData::SIDE_FILE), nullptr);
  // The store is closed for writing before it is mapped for reading below.
  RLEStoreCloseWrite();
  EXPECT_NE(side.bytes.find("pamm"), std::string::npos);

  // Without a mapped store the reference cannot be resolved.
  CVXRLEImage unresolved;
  CStringFile sideNoStore(side.bytes.substr(6));
  EXPECT_EQ(unresolved.Read(sideNoStore, EVXImageData::SIDE_FILE), ERR_WHATAMESS);

  RLEImagesInit("rle.mmp");
  ASSERT_TRUE(g_RLEStoreRead);
  CVXRLEImage mapped;
  CStringFile sideIn(side.bytes.substr(6));
  ASSERT_EQ(mapped.Read(sideIn, EVXImageData::SIDE_FILE), nullptr);
  // The tile points into the mapping: nothing was copied.
  const CRLE2Image* tile = mapped.GetTile(0, 0)->Image.get();
  EXPECT_EQ(tile->GetData(), g_RLEStoreRead->At(4, tile->GetDataSize()));

  auto inlineTarget = MakeTarget(48, 32);
  auto mappedTarget = MakeTarget(48, 32);
  image.DrawToBitmap(*inlineTarget, 5, 3, nullptr);
  mapped.DrawToBitmap(*mappedTarget, 5, 3, nullptr);
  EXPECT_EQ(Pixels(*mappedTarget), Pixels(*inlineTarget));

  // A reference past the store's end is refused at load.
  const size_t reference = side.bytes.find("pamm") + 4;
  // The new offset still lies inside the store, but only two bytes remain after it, too few for
  // the tile. It was found in the full record, so the magic is cut off after patching.
  CStringFile outside(Patched(side.bytes, reference, g_RLEStoreRead->GetSize() - 2).substr(6));
  CVXRLEImage refusedRead;
  EXPECT_EQ(refusedRead.Read(outside, EVXImageData::SIDE_FILE), ERR_WHATAMESS);

  // A clone owns fresh run data and outlives the mapping.
  std::unique_ptr<CVXImage> clone;
  ASSERT_EQ(mapped.Clone(clone), nullptr);
  ASSERT_TRUE(clone);
  // Ends the mapping that the tiles of the mapped image point into. From here on that image must
  // not be drawn; the clone must still be.
  RLEImagesShutdown();
  RLEImagesInit(nullptr);
  auto cloneTarget = MakeTarget(48, 32);
  clone->DrawToBitmap(*cloneTarget, 5, 3, nullptr);
  EXPECT_EQ(Pixels(*cloneTarget), Pixels(*inlineTarget));
  EXPECT_EQ(clone->GetBounds(), image.GetBounds());
}

namespace {

// ASSERT needs a function that returns void, and a failure leaves only this helper, not the test
// that called it.
void SaveSheet(const char* path, CBitmap& bitmap) { ASSERT_EQ(SaveBmp(path, &bitmap), nullptr); }

std::unique_ptr<CBitmap> Filled24(i32 width, i32 height, u32 colour) {
  auto bitmap = MakeBitmap(width, height, PIXEL_24);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) bitmap->SetPixel(x, y, colour);
  }
  return bitmap;
}

}  // namespace

TEST_F(RLEImageFileTest, LoadFileRefusesWhatItCannotBuild) {
  auto sheet15 = MakeSheet(PIXEL_555, KEY15);
  SaveSheet("s15.bmp", *sheet15);
  auto sheet24 = Filled24(8, 8, 0x102030);
  SaveSheet("s24.bmp", *sheet24);
  struct Case {
    const char* name;
    const char* file;
    i32 columns;
    i32 mode;
    TErrorId want;
  };
  // Index mode accepts both 15-bit and 24-bit files, while normal mode refuses 24-bit ones. Player
  // colour does not open the given name itself: it needs red, green and blue files whose names are
  // formed at the dot.
  const Case cases[] = {
      {"normal", "s15.bmp", 2, DRAW_NORMAL, nullptr},
      {"clouds", "s15.bmp", 2, DRAW_CLOUDS, nullptr},
      {"shadow", "s24.bmp", 1, DRAW_SHADOW, nullptr},
      {"index of 15-bit", "s15.bmp", 2, DRAW_INDEX, nullptr},
      {"index of 24-bit", "s24.bmp", 1, DRAW_INDEX, nullptr},
      {"normal of 24-bit", "s24.bmp", 1, DRAW_NORMAL, ERR_BADPARAMS},
      {"missing", "none.bmp", 1, DRAW_NORMAL, ERR_NOTFOUND},
      {"missing index", "none.bmp", 1, DRAW_INDEX, ERR_NOTFOUND},
      {"player colour without a dot", "s15", 1, DRAW_PLAYER_COLOR, ERR_NOTFOUND},
      {"player colour without its files", "s15.bmp", 1, DRAW_PLAYER_COLOR, ERR_NOTFOUND},
      {"mode 3", "s15.bmp", 1, DRAW_NOTHING, ERR_WHATAMESS},
      {"mode 6", "s15.bmp", 1, 6, ERR_WHATAMESS},
      {"no columns", "s15.bmp", 0, DRAW_NORMAL, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXRLEImage image;
    EXPECT_EQ(image.LoadFile(c.file, c.columns, 1, c.mode), c.want);
  }
}

// Checks the colour reduction through a real draw, so the palette, its 5-5-5 table and the stored
// indices all have to agree.
TEST_F(RLEImageFileTest, IndexImagesQuantiseToTheirColours) {
  // 24-bit: 32 colours are kept exactly; 1024 colours come near.
  for (i32 colours : {32, 1024}) {
    SCOPED_TRACE(colours);
    auto sheet = MakeBitmap(64, 32, PIXEL_24);
    for (i32 y = 0; y < 32; ++y) {
      for (i32 x = 0; x < 64; ++x) {
        const u32 i = static_cast<u32>(y * 64 + x) % static_cast<u32>(colours);
        // Far from the key colour (magenta) in every channel sum.
        const u32 colour = (i & 31) * 4 << 16 | ((i >> 5) & 31) * 4 << 8 | 0x40;
        sheet->SetPixel(x, y, x == 0 && y == 0 ? 0xFF00FF : colour);
      }
    }
    SaveSheet("index.bmp", *sheet);
    CVXRLEImage image;
    ASSERT_EQ(image.LoadFile("index.bmp", 1, 1, DRAW_INDEX), nullptr);
    ASSERT_TRUE(image.GetPalette());
    EXPECT_LE(image.GetPalette()->GetCount(), 256u);
    auto target = MakeTarget(64, 32);
    image.DrawToBitmap(*target, 0, 0, nullptr);
    i32 worst = 0;
    for (i32 y = 0; y < 32; ++y) {
      for (i32 x = 0; x < 64; ++x) {
        // The key pixel is transparent, so the target still shows its old content there.
        if (x == 0 && y == 0) continue;
        const u32 want = sheet->GetPixel(x, y);
        const u32 got = target->GetPixel(x, y);
        for (i32 c = 0; c < 3; ++c) {
          // Both sides are brought to 8-bit scale with the low three bits clear: a channel of 100
          // becomes 96, and its 5-bit form 12 shifted by 3 is 96 too.
          const i32 w = static_cast<i32>((want >> (8 * c)) & 0xF8);
          const i32 g = static_cast<i32>((got >> (5 * c)) & 31) << 3;
          worst = std::max(worst, std::abs(w - g));
        }
      }
    }
    // Up to 256 colours fit the palette, so no error is allowed; beyond that, a channel may be off
    // by 24, three 5-bit steps.
    EXPECT_LE(worst, colours <= 256 ? 0 : 24);
  }
}

TEST_F(RLEImageFileTest, PlayerColourImagesSplitFixedAndShadePixels) {
  // The three files agree everywhere but in one block, where the red file
  // is red, the green one green and the blue one blue: those pixels follow
  // the player's shades.
  const u32 background = 0x00FF00FF;
  auto red = Filled24(16, 8, background);
  auto green = Filled24(16, 8, background);
  auto blue = Filled24(16, 8, background);
  for (i32 y = 2; y < 6; ++y) {
    for (i32 x = 0; x < 16; ++x) {
      const u32 grey = 0x404040;
      red->SetPixel(x, y, x < 8 ? grey : 0xC00000);
      green->SetPixel(x, y, x < 8 ? grey : 0x00C000);
      blue->SetPixel(x, y, x < 8 ? grey : 0x0000C0);
    }
  }
  SaveSheet("unit.red.bmp", *red);
  SaveSheet("unit.green.bmp", *green);
  SaveSheet("unit.blue.bmp", *blue);
  // Saving the red picture under all three names makes a set without any differing pixel, so
  // nothing in it may follow the player.
  SaveSheet("same.red.bmp", *red);
  SaveSheet("same.green.bmp", *red);
  SaveSheet("same.blue.bmp", *red);
  auto small = Filled24(4, 4, background);
  SaveSheet("odd.red.bmp", *red);
  SaveSheet("odd.green.bmp", *small);
  SaveSheet("odd.blue.bmp", *red);

  CVXRLEImage odd;
  // The green picture is 4 x 4 while the other two are 16 x 8; the three must match in size to be
  // compared pixel by pixel.
  EXPECT_EQ(odd.LoadFile("odd.bmp", 1, 1, DRAW_PLAYER_COLOR), ERR_BADPARAMS);

  CVXRLEImage same;
  ASSERT_EQ(same.LoadFile("same.bmp", 1, 1, DRAW_PLAYER_COLOR), nullptr);
  ASSERT_EQ(same.GetPalette()->GetCount(), 256u);
  const u8 c0[3] = {0xC0, 0, 0};
  THsv sample;
  RgbToHsv(sample, c0);
  // The expected shade index follows from the saturation and value of the red file's coloured
  // pixel, 0xC00000.
  const i32 shade = ShadeIndexOf(sample.saturation, sample.value);
  CVXRLEImage unit;
  ASSERT_EQ(unit.LoadFile("unit.bmp", 1, 1, DRAW_PLAYER_COLOR), nullptr);
  EXPECT_EQ(unit.GetFrameRect(), (TRect{0, 2, 15, 5}));

  // Draw through a table that tells the index of each pixel.
  g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
  u16 marks[64];
  // Each shade gets its own colour, so a drawn pixel reveals its index: 0x7005 would mean shade 5.
  // None of these equals the two fixed colours expected below.
  for (i32 i = 0; i < 64; ++i) marks[i] = static_cast<u16>(0x7000 + i);
  g_PaletteShaderCache->SetPlayerShades(0, marks);
  TVXDrawEffects player0;
  player0.Add(EFFECT_PLAYER, 0);
  auto sameTarget = MakeTarget(16, 8);
  auto unitTarget = MakeTarget(16, 8);
  same.DrawToBitmap(*sameTarget, 0, 0, &player0);
  unit.DrawToBitmap(*unitTarget, 0, 0, &player0);
  for (i32 x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    // Identical files: only fixed pixels, drawn in their own colour.
    EXPECT_EQ(sameTarget->GetPixel(x, 3), x < 8 ? 0x2108u : 0x6000u);
    // Different files: the coloured half takes shade pixels.
    EXPECT_EQ(unitTarget->GetPixel(x, 3), x < 8 ? 0x2108u : static_cast<u32>(0x7000 + shade));
  }
}

// Records put together by hand from the documented layout (the fuzzers'
// seeds) are read, and written back unchanged.
TEST_F(RLEImageTest, ReadsRecordsBuiltByHand) {
  const std::string folder = SourceDir() + "/fuzz/corpus/imgrle/";
  for (const char* name : {"normal_inline", "index_inline", "player_inline", "shadow_inline"}) {
    SCOPED_TRACE(name);
    std::string bytes;
    {
      FILE* in = std::fopen((folder + name).c_str(), "rb");
      ASSERT_TRUE(in);
      char buffer[4096];
      const size_t n = std::fread(buffer, 1, sizeof buffer, in);
      std::fclose(in);
      // The first byte of a seed is not part of the record and is skipped. What follows has no
      // magic, so the final comparison puts it back in front. A seed must fit in the 4096-byte
      // buffer, since it is read only once.
      bytes.assign(buffer + 1, n - 1);
    }
    CStringFile file(bytes);
    CVXRLEImage image;
    ASSERT_EQ(image.Read(file, EVXImageData::INLINE), nullptr);
    EXPECT_EQ(file.position, bytes.size());
    CStringFile out;
    ASSERT_EQ(image.Write(out, EVXImageData::INLINE), nullptr);
    EXPECT_EQ(out.bytes, "IMGRLE" + bytes);
  }
}
