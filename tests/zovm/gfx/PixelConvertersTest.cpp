/*
 * Checks the table of pixel row converters: which pairs of formats have one, and what bytes they
 * write. The fixture fills the table before each test; Convert looks a pair up in it and runs the
 * function on a single row held in byte vectors, so the expected values are literal memory
 * contents. Target rows mostly start with marker bytes, which tells a pixel left alone from one
 * written as zero. Palettes stay owned by the test and go in as raw pointers. BuildPaletteMap is
 * called directly, without the table.
 */
#include "zovm/gfx/PixelConverters.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/zovm/gfx/GfxTestUtil.h"

using gfxtest::MakePalette;

namespace {

using Bytes = std::vector<u8>;

// Bytes per pixel, used to get a row's pixel count from its byte count: six bytes of a 24-bit
// source are 6 / 3 = 2 pixels.
size_t BytesOf(u16 type) { return static_cast<size_t>(CBitmap::BitsForType(static_cast<TPixelType>(type)) / 8); }

class PixelConverters : public testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the table is filled again every time
  // and no test depends on another.
  void SetUp() override { InitPixelConverters(table); }

  // Converts one row of pixels; returns the converter's answer.
  TErrorId Convert(u16 source, u16 target, const Bytes& from, Bytes& to, u16 width, u32 transparent = TRANSPARENT_NONE,
                   const u8* map = nullptr, CPalette* sourcePalette = nullptr, CPalette* targetPalette = nullptr) {
    TPixelConverter converter =
        FindPixelConverter(table, static_cast<TPixelType>(source), static_cast<TPixelType>(target));
    // A missing converter is reported and answered with ERR_NOTFOUND instead of being called, so
    // the remaining cases of a test still run.
    EXPECT_NE(converter, nullptr);
    if (!converter) return ERR_NOTFOUND;
    // The vector sizes serve as the row pitches and the height is 1. The width in pixels is passed
    // separately, which lets a test ask for zero pixels from vectors that are not empty.
    return converter(from.data(), to.data(), static_cast<i16>(from.size()), static_cast<i16>(to.size()), width, 1,
                     transparent, map, sourcePalette, targetPalette);
  }

  // Has no initialiser, so the null slots that the table test reads must come from
  // InitPixelConverters.
  TPixelConverter table[PIXEL_CONVERTER_COUNT];
};

}  // namespace

TEST_F(PixelConverters, TableHoldsExactlyTheSupportedPairs) {
  // Pairs are source, target in TPixelType numbers, 20 of the 64 slots. The set is not symmetric:
  // 5 to 7 is there, 7 to 5 is not. A new converter needs its pair added here.
  const std::set<std::pair<int, int>> supported = {{1, 1}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {3, 1}, {3, 3},
                                                   {3, 4}, {3, 5}, {3, 6}, {4, 1}, {4, 3}, {4, 4}, {4, 5},
                                                   {4, 6}, {4, 7}, {5, 5}, {5, 7}, {6, 3}, {6, 6}};
  for (int source = 0; source < 8; ++source) {
    for (int target = 0; target < 8; ++target) {
      // The source picks the row and the target the column: 555 to 24-bit is slot 3 * 8 + 4 = 28.
      const bool present = table[source * 8 + target] != nullptr;
      EXPECT_EQ(present, supported.count({source, target}) == 1) << source << " -> " << target;
    }
  }
  EXPECT_EQ(table[3 * 8 + 3], table[6 * 8 + 6]);  // one 16-bit copy
  // Types above 7 must give null, not a slot: 9 * 8 + 3 = 75 lies past the 64 walked above, and 3
  // * 8 + 8 = 32 belongs to the pair 4, 0.
  EXPECT_EQ(FindPixelConverter(table, static_cast<TPixelType>(9), PIXEL_555), nullptr);
  EXPECT_EQ(FindPixelConverter(table, PIXEL_555, static_cast<TPixelType>(8)), nullptr);
}

TEST_F(PixelConverters, ChannelArithmeticPerPair) {
  // Source palette: index 1 is red 0x08, green 0x80, blue 0xFF with a fourth
  // byte that must not reach 24/32-bit targets. Target palette: black, white.
  auto sourcePalette = MakePalette({0x000000, 0xAA0880FF});
  auto targetPalette = MakePalette({0x000000, 0xFFFFFF});
  struct Case {
    const char* name;
    u16 source, target;
    Bytes from, to, want;
  };
  // Pixels are stored low byte first, 24-bit ones as blue, green, red. FF,80,08 to 565 is 1 << 11
  // | 32 << 5 | 31 = 0x0C1F, bytes 1F 0C; in 555 green keeps only five bits, giving 1 << 10 | 16
  // << 5 | 31 = 0x061F.
  const Case cases[] = {
      {"555 white to 565", 3, 6, {0xFF, 0x7F}, {0, 0}, {0xFF, 0xFF}},
      {"555 lowest green bit repeats in 565", 3, 6, {0x20, 0x00}, {0, 0}, {0x60, 0x00}},
      {"565 white to 555", 6, 3, {0xFF, 0xFF}, {0, 0}, {0xFF, 0x7F}},
      {"565 lowest green bit is dropped", 6, 3, {0x20, 0x00}, {1, 1}, {0x00, 0x00}},
      {"24 FF,80,08 to 565", 4, 6, {0xFF, 0x80, 0x08}, {0, 0}, {0x1F, 0x0C}},
      {"24 FF,80,08 to 555", 4, 3, {0xFF, 0x80, 0x08}, {0, 0}, {0x1F, 0x06}},
      {"24 into 32 keeps the fourth byte", 4, 5, {0xFF, 0x80, 0x08}, {0xAA, 0xBB, 0xCC, 0xDD}, {0xFF, 0x80, 0x08, 0xDD}},
      {"24 to 4444 has alpha 0", 4, 7, {0xFF, 0x80, 0x08}, {9, 9}, {0x8F, 0x00}},
      {"32 to 4444 carries alpha", 5, 7, {0xFF, 0x80, 0x08, 0xC0}, {0, 0}, {0x8F, 0xC0}},
      {"555 white to 24", 3, 4, {0xFF, 0x7F}, {0, 0, 0}, {0xF8, 0xF8, 0xF8}},
      {"555 red to 24", 3, 4, {0x00, 0x7C}, {1, 1, 1}, {0x00, 0x00, 0xF8}},
      {"555 to 32 clears the fourth byte", 3, 5, {0x1F, 0x7C}, {1, 1, 1, 0xDD}, {0xF8, 0x00, 0xF8, 0x00}},
      {"16-bit copy", 3, 3, {0x34, 0x92}, {0, 0}, {0x34, 0x92}},
      {"565 copy", 6, 6, {0x34, 0x92}, {0, 0}, {0x34, 0x92}},
      {"24 copy", 4, 4, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
      {"32 copy", 5, 5, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},
      {"8 to 8 copies indices", 1, 1, {1, 0}, {7, 7}, {1, 0}},
      {"8 to 555 through the palette", 1, 3, {1}, {0, 0}, {0x1F, 0x06}},
      {"8 to 565 through the palette", 1, 6, {1}, {0, 0}, {0x1F, 0x0C}},
      {"8 to 24 through the entries", 1, 4, {1}, {0, 0, 0}, {0xFF, 0x80, 0x08}},
      {"8 to 32 clears the fourth byte", 1, 5, {1}, {0, 0, 0, 0x77}, {0xFF, 0x80, 0x08, 0x00}},
      {"555 to 8 through the inverse table", 3, 1, {0xFF, 0x7F, 0x00, 0x00}, {9, 9}, {1, 0}},
      {"555 bit 15 carries no colour", 3, 1, {0x00, 0x80}, {9}, {0}},
      {"24 to 8 through the inverse table", 4, 1, {0xF0, 0xFF, 0xFF, 0x10, 0, 0}, {9, 9}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the case's own bytes makes untouched ones visible, such as the 0xDD that 24 to
    // 32 keeps and 555 to 32 clears.
    Bytes to = c.to;
    const u16 pixels = static_cast<u16>(c.from.size() / BytesOf(c.source));
    EXPECT_EQ(Convert(c.source, c.target, c.from, to, pixels, TRANSPARENT_NONE, nullptr, sourcePalette.get(),
                      targetPalette.get()),
              nullptr);
    EXPECT_EQ(to, c.want);
  }
}

TEST_F(PixelConverters, TransparentValueIsComparedInTheSourceWidth) {
  auto palette = MakePalette({0x000000, 0x0880FF});
  struct Case {
    const char* name;
    u16 source, target;
    u32 transparent;
    Bytes from, to, want;
  };
  // A skipped pixel keeps the target's starting bytes. Key 0x105 cut to 8 bits is 5, so index 5 is
  // skipped and index 6 copied. The 32-bit key is not cut: 0x00112233 differs from the pixel
  // 0xFF112233 in the top byte, so that pixel is drawn.
  const Case cases[] = {
      {"8-bit key uses the low 8 bits", 1, 1, 0x105, {5, 6}, {0, 0}, {0, 6}},
      {"8 to 565 skips index 0", 1, 6, 0, {0, 1}, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x1F, 0x0C}},
      {"16-bit key uses the low 16 bits", 3, 3, 0xFFFF7C00, {0x00, 0x7C, 0x01, 0x00}, {9, 9, 9, 9}, {9, 9, 0x01, 0x00}},
      {"keyed 555 to 565", 3, 6, 0x7C00, {0x00, 0x7C, 0xFF, 0x7F}, {9, 9, 9, 9}, {9, 9, 0xFF, 0xFF}},
      {"24-bit key uses the low 24 bits", 4, 3, 0xFF112233, {0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF}, {9, 9, 9, 9}, {9, 9, 0xFF, 0x7F}},
      {"32-bit key uses all 32 bits", 5, 5, 0x00112233, {0x33, 0x22, 0x11, 0xFF}, {9, 9, 9, 9}, {0x33, 0x22, 0x11, 0xFF}},
      {"32-bit key matches", 5, 5, 0xFF112233, {0x33, 0x22, 0x11, 0xFF}, {9, 9, 9, 9}, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes to = c.to;
    const u16 pixels = static_cast<u16>(c.from.size() / BytesOf(c.source));
    EXPECT_EQ(Convert(c.source, c.target, c.from, to, pixels, c.transparent, nullptr, palette.get()), nullptr);
    EXPECT_EQ(to, c.want);
  }
}

TEST_F(PixelConverters, ColourMaps) {
  auto source = MakePalette({0xFF0000, 0x00FF00, 0x0000FF});
  auto target = MakePalette({0x0000FF, 0xFF0000, 0x00FF00});
  u8 map[256] = {};
  map[0] = 2;
  map[1] = 0;
  map[2] = 1;
  const Bytes indices = {0, 1, 2};
  Bytes to(3, 9);
  // Between 8-bit formats the map's value is itself the target index, so no palette is needed.
  EXPECT_EQ(Convert(1, 1, indices, to, 3, TRANSPARENT_NONE, map), nullptr);
  EXPECT_EQ(to, (Bytes{2, 0, 1}));
  // Built from the palettes: red -> 1, green -> 2, blue -> 0.
  EXPECT_EQ(Convert(1, 1, indices, to, 3, TRANSPARENT_NONE, COLOR_MAP_FROM_PALETTES, source.get(), target.get()),
            nullptr);
  EXPECT_EQ(to, (Bytes{1, 2, 0}));
  // Through a 16-bit table: index i is drawn as the colour of map[i].
  Bytes wide(6, 0);
  EXPECT_EQ(Convert(1, 3, indices, wide, 3, TRANSPARENT_NONE, map, source.get()), nullptr);
  // map[0] = 2 picks blue 0x001F, map[1] = 0 red 0x7C00 and map[2] = 1 green 0x03E0.
  EXPECT_EQ(wide, (Bytes{0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03}));
  Bytes rgb(9, 0);
  EXPECT_EQ(Convert(1, 4, indices, rgb, 3, TRANSPARENT_NONE, map, source.get()), nullptr);
  EXPECT_EQ(rgb, (Bytes{0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0}));
  // The palette-built map only exists between 8-bit formats.
  EXPECT_EQ(Convert(1, 3, indices, wide, 3, TRANSPARENT_NONE, COLOR_MAP_FROM_PALETTES, source.get()), ERR_BADPARAMS);
}

TEST_F(PixelConverters, MissingPalettesAndEmptySizes) {
  // Shared by all the calls below and never reset, so each comparison with the 9s covers every
  // call before it.
  Bytes to(4, 9);
  const Bytes one = {1, 1};
  auto palette = MakePalette({0x000000, 0xFFFFFF});
  EXPECT_EQ(Convert(1, 3, one, to, 1), ERR_UNKNOWN);
  // Width 0 is an error here even with the palette present, while the plain 24-bit copy further
  // down accepts it.
  EXPECT_EQ(Convert(1, 6, one, to, 0, TRANSPARENT_NONE, nullptr, palette.get()), ERR_UNKNOWN);
  EXPECT_EQ(Convert(3, 1, one, to, 1), ERR_UNKNOWN);
  EXPECT_EQ(Convert(4, 1, {1, 2, 3}, to, 0, TRANSPARENT_NONE, nullptr, nullptr, palette.get()), ERR_UNKNOWN);
  EXPECT_EQ(Convert(1, 4, one, to, 1), nullptr);  // no palette: draws nothing
  EXPECT_EQ(Convert(4, 4, {1, 2, 3}, to, 0), nullptr);
  EXPECT_EQ(to, (Bytes{9, 9, 9, 9}));
  CPalette empty;
  // A palette without entries is answered like a missing one.
  EXPECT_EQ(Convert(3, 1, one, to, 1, TRANSPARENT_NONE, nullptr, nullptr, &empty), ERR_UNKNOWN);
  EXPECT_EQ(to, (Bytes{9, 9, 9, 9}));
}

TEST_F(PixelConverters, IndicesPastThePaletteReadBlack) {
  // Both entries are white, so black can only come from an index past the end, and the 9s in the
  // targets prove the pixels are written, not skipped. Index 2 is the first one outside.
  auto palette = MakePalette({0xFFFFFF, 0xFFFFFF});
  const Bytes high = {255, 2};
  Bytes to16(4, 9);
  EXPECT_EQ(Convert(1, 3, high, to16, 2, TRANSPARENT_NONE, nullptr, palette.get()), nullptr);
  EXPECT_EQ(to16, (Bytes{0, 0, 0, 0}));
  Bytes to24(6, 9);
  EXPECT_EQ(Convert(1, 4, high, to24, 2, TRANSPARENT_NONE, nullptr, palette.get()), nullptr);
  EXPECT_EQ(to24, (Bytes{0, 0, 0, 0, 0, 0}));
}

TEST_F(PixelConverters, BuildPaletteMapWholeAndRange) {
  auto source = MakePalette({0xFFFFFF, 0x000000});
  auto target = MakePalette({0x000000, 0xFFFFFF, 0x101010, 0xF0F0F0});
  u8 map[256] = {};
  EXPECT_EQ(BuildPaletteMap(map, source.get(), target.get(), 0, 1), nullptr);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(map[1], 0);
  // The last two arguments bound the target indices, both included. White now maps to 0xF0F0F0 and
  // black to 0x101010, and the map holds indices into the whole palette, 3 and 2, not offsets from
  // the start of the range.
  EXPECT_EQ(BuildPaletteMap(map, source.get(), target.get(), 2, 3), nullptr);
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(BuildPaletteMap(map, source.get(), target.get(), 9, 12), ERR_INDEXOUTOFRANGE);
  EXPECT_EQ(BuildPaletteMap(map, nullptr, target.get(), 0, 1), ERR_BADPARAMS);
}
