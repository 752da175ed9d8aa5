#include "engine/render/CVXTerrainView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace terrain_test {
namespace {

const std::string CONTENT = SourceDir() + "/content/packs/terrain";
const std::string SAMPLE = SourceDir() + "/content/packs/maps/maps/sample/terrain";
const std::string GOLDEN = FixtureDir() + "/terrain/sample_view.bmp";

// Colours of flat test textures, one per type number.
u16 Colour(u32 type) { return static_cast<u16>((type * 2654435761u >> 17) & 0x7FFF); }

std::unique_ptr<CBitmap> Texture(i32 width, i32 height, u16 (*pixel)(i32 x, i32 y, u32 type), u32 type) {
  auto bitmap = std::make_unique<CBitmap>();
  EXPECT_EQ(bitmap->Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_555, nullptr, ROW_BOTTOM_UP, 0),
            nullptr);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) bitmap->SetPixel(x, y, pixel(x, y, type));
  }
  return bitmap;
}

u16 Flat(i32, i32, u32 type) { return Colour(type); }
u16 Pattern(i32 x, i32 y, u32 type) { return static_cast<u16>((x * 977 + y * 131 + type * 7919) & 0x7FFF); }

// A prepared mask of one raw byte value (or a function of the column).
std::unique_ptr<TVXTerrainMask> Mask(u8 (*raw)(i32 x)) {
  auto mask = std::make_unique<TVXTerrainMask>();
  mask->width = 64;
  mask->height = 48;
  mask->data = std::make_unique<u8[]>(64 * 48);
  for (i32 y = 0; y < 48; ++y) {
    for (i32 x = 0; x < 64; ++x) mask->data[static_cast<size_t>(y * 64 + x)] = raw(x);
  }
  PrepareTerrainMask(*mask);
  return mask;
}
u8 Solid(i32) { return 255; }

// A 2048-unit map, its types textured by a painter, flat and neutrally lit.
struct TerrainFixture {
  explicit TerrainFixture(u16 (*pixel)(i32, i32, u32) = Flat, u32 size = 2048) : grids(size, size) {
    for (u32 n = 0; n < 16; ++n) EXPECT_EQ(types[n].SetBitmap(Texture(64, 64, pixel, n)), nullptr);
    Fill(1);
    for (u32 ny = 0; ny <= size / 32 - 1; ++ny) {
      for (u32 nx = 0; nx <= size / 32 - 1; ++nx) grids.SetLight(nx, ny, 16);
    }
  }
  void Fill(u32 type) {
    for (u32 cy = 0; cy < grids.GetWidth() / 64; ++cy) {
      for (u32 cx = 0; cx < grids.GetWidth() / 64; ++cx) grids.SetType(cx, cy, type);
    }
  }
  void Corners(u32 cx, u32 cy, u32 a, u32 b, u32 c, u32 d) {
    grids.SetType(cx, cy, a), grids.SetType(cx + 1, cy, b), grids.SetType(cx + 1, cy + 1, c),
        grids.SetType(cx, cy + 1, d);
  }
  u16 Pixel(const CVXTerrainView& view, i32 x, i32 y) const {
    return static_cast<u16>(view.GetBuffer()->GetPixel(x - view.GetViewRect().left, y - view.GetViewRect().top));
  }
  CVXTerrainGrids grids;
  CVXTerrainTypeList types;
};

TEST(CVXTerrainView, HeightIsTheCornerOrInterpolatedBetweenCorners) {
  TerrainFixture f;
  f.grids.SetHeight(1, 1, 0), f.grids.SetHeight(2, 1, 10), f.grids.SetHeight(1, 2, 20), f.grids.SetHeight(2, 2, 30);
  f.grids.SetHeight(63, 63, 40), f.grids.SetHeight(62, 63, 20), f.grids.SetHeight(63, 62, 60);
  CVXTerrainView view(f.grids, f.types);
  struct Case { i32 x, y, want; };
  const Case cases[] = {
      {32, 32, 0}, {64, 32, 10}, {32, 64, 20}, {64, 64, 30},  // the stored corners
      {48, 32, 5},                                          // halfway between 0 and 10
      {32, 48, 10},  {48, 48, 15}, {40, 56, 17},            // between rows, both ways
      {2047, 2000, 50},                                     // last column: 60 to 40 halfway
      {2000, 2047, 30},                                     // last row: 20 to 40 halfway
      {-1, 5, 0}, {5, 2048, 0},                             // off the map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(view.GetHeight(c.x, c.y), c.want);
  }
}

TEST(CVXTerrainView, LightTablesScaleEachChannel) {
  TerrainFixture f;
  CVXTerrainView view(f.grids, f.types);
  struct Case { u32 level; u16 in, want; };
  const Case cases[] = {
      {16, 0x7FFF, 0x7FFF}, {16, 0x1234, 0x1234},         // neutral
      {0, 0x7FFF, 7 << 10 | 7 << 5 | 7},                   // 31 - 496 / 20
      {31, 16 << 10 | 16 << 5 | 16, 28 << 10 | 28 << 5 | 28},
      {31, 0x7FFF, 0x7FFF},                                // clamped at 31
      {8, 10 << 10 | 20 << 5 | 1, 6 << 10 | 12 << 5 | 1},  // 10 - 4, 20 - 8, 1 - 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(view.LightPixel(c.in, c.level), c.want);
  }
}

TEST(CVXTerrainView, TileCornersPickBaseOverlaysAndMaskSlots) {
  struct Case {
    const char* name;
    u32 corners[4];  // top-left, top-right, bottom-right, bottom-left
    u32 tileRow;     // parity of the tile row picks the set
    std::vector<u32> slots;  // the only masks present (all opaque)
    u32 want;        // the type whose colour fills the tile
  };
  // Default transition 2: sets 2 and 3, slots 32..47 and 48..63.
  const Case cases[] = {
      {"one type draws its texture only", {4, 4, 4, 4}, 0, {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46}, 4},
      {"(3, 7, 7, 3) puts 7 through slot 9", {3, 7, 7, 3}, 0, {32 + 9}, 7},
      {"without slot 9 the base stays", {3, 7, 7, 3}, 0, {32 + 6}, 3},
      {"odd tile rows use the next set", {3, 7, 7, 3}, 1, {48 + 9}, 7},
      {"odd tile rows ignore the even set", {3, 7, 7, 3}, 1, {32 + 9}, 3},
      {"12 and 13: 12 is the base", {12, 13, 13, 12}, 0, {32 + 9}, 13},
      {"12 with 5: 5 is the base, 12 over it", {12, 5, 5, 12}, 0, {32 + 6}, 12},
      {"12 with 14: 14 is the base", {12, 14, 14, 12}, 0, {}, 14},
      {"12 and 13 only: 12 is the base under no mask", {12, 13, 13, 12}, 0, {}, 12},
      {"12, 13 and 14: the search goes on from 13", {12, 13, 14, 12}, 0, {}, 13},
      {"12, 14 and 15: 14, the smallest from 13 up", {12, 15, 14, 12}, 0, {}, 14},
      {"deep water is drawn last", {5, 12, 13, 7}, 0, {32 + 14, 32 + 11, 32 + 13}, 13},
      {"medium water after land", {5, 12, 13, 7}, 0, {32 + 14, 32 + 11}, 12},
      {"land first", {5, 12, 13, 7}, 0, {32 + 14}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainFixture f;
    f.Corners(4, 2 + c.tileRow, c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
    CVXTerrainView view(f.grids, f.types);
    for (u32 slot : c.slots) view.SetMask(slot, Mask(Solid));
    ASSERT_EQ(view.SetViewRect(0, 0, 639, 479), nullptr);
    const i32 y = (2 + static_cast<i32>(c.tileRow)) * 64;
    EXPECT_EQ(f.Pixel(view, 4 * 64 + 20, (y + 30) * 181 / 256), Colour(c.want));
  }
}

TEST(CVXTerrainView, BlendWeighsNewAndOldByOpacity) {
  TerrainFixture f;
  // White with the unused top bit set, which no blend keeps.
  (void)f.types[3].SetBitmap(Texture(64, 64, [](i32, i32, u32) -> u16 { return 0xFFFF; }, 0));
  (void)f.types[0].SetBitmap(Texture(64, 64, [](i32, i32, u32) -> u16 { return 0; }, 0));
  f.Corners(0, 0, 0, 3, 3, 0);
  CVXTerrainView view(f.grids, f.types);
  // Column 0 clear, 1 opaque, 2 half (raw 128 is opacity 16), the rest opaque.
  view.SetMask(32 + 9, Mask([](i32 x) -> u8 { return x == 0 ? 0 : x == 2 ? 128 : 255; }));
  ASSERT_EQ(view.SetViewRect(0, 0, 63, 63), nullptr);
  EXPECT_EQ(f.Pixel(view, 0, 10), 0);       // opacity 0 keeps the old pixel
  EXPECT_EQ(f.Pixel(view, 1, 10), 0x7FFF);  // opacity 31 gives the new texel
  EXPECT_EQ(f.Pixel(view, 2, 10), 16 << 10 | 16 << 5 | 16);
  for (i32 x = 3; x < 12; ++x) EXPECT_EQ(f.Pixel(view, x, 10), 0x7FFF) << x;  // whole opaque quads too
}

TEST(CVXTerrainView, NeutralFlatGroundIsTheFlatStrip) {
  TerrainFixture f(Pattern);
  for (u32 cy = 0; cy < 32; ++cy) {
    for (u32 cx = 0; cx < 32; ++cx) f.grids.SetType(cx, cy, (cx * 3 + cy * 5) % 7);
  }
  CVXTerrainView view(f.grids, f.types);
  for (u32 slot = 32; slot < 64; ++slot) view.SetMask(slot, Mask([](i32 x) -> u8 { return static_cast<u8>(x * 4); }));
  ASSERT_EQ(view.SetViewRect(64, 0, 64 + 95, 300), nullptr);
  std::vector<u16> strip(32 * 600);
  for (i32 column = 64; column < 64 + 96; column += 32) {
    view.ComposeFlatStrip(strip.data(), 600, column, column + 31, 0, 600 * 256 / 181);
    for (i32 y = 0; y <= 300; ++y) {
      for (i32 x = column; x < column + 32; ++x) {
        ASSERT_EQ(f.Pixel(view, x, y), strip[static_cast<size_t>(y * 32 + (x & 31))]) << x << "," << y;
      }
    }
  }
}

TEST(CVXTerrainView, SlopeLiftsEachColumnByItsHeight) {
  TerrainFixture f(Pattern);
  // Heights rise by one per map unit to the right: column x is lifted by x.
  for (u32 ny = 0; ny < 64; ++ny) {
    for (u32 nx = 0; nx < 8; ++nx) f.grids.SetHeight(nx, ny, nx * 32);
  }
  CVXTerrainView flat(f.grids, f.types);
  TerrainFixture g(Pattern);
  CVXTerrainView level(g.grids, g.types);
  ASSERT_EQ(flat.SetViewRect(0, 0, 223, 399), nullptr);
  ASSERT_EQ(level.SetViewRect(0, 0, 223, 799), nullptr);
  for (i32 x = 0; x < 224; x += 7) {
    for (i32 y = 0; y < 400; ++y) ASSERT_EQ(f.Pixel(flat, x, y), g.Pixel(level, x, y + x)) << x << "," << y;
  }
}

TEST(CVXTerrainView, RedrawWidensToFourPixelColumns) {
  TerrainFixture f;
  CVXTerrainView view(f.grids, f.types);
  ASSERT_EQ(view.SetViewRect(0, 0, 63, 63), nullptr);
  f.Fill(2);
  view.RedrawRect(5, 0, 9, 10);
  for (i32 x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(f.Pixel(view, x, 5), Colour(x >= 4 && x <= 11 ? 2 : 1));
    EXPECT_EQ(f.Pixel(view, x, 11), Colour(1));
  }
}

// ---- Data outside what the grids and the list are meant to hold ----

TEST(CVXTerrainView, OutOfRangeDataDrawsWithoutOverrun) {
  struct Case {
    const char* name;
    void (*spoil)(TerrainFixture& f);
  };
  const Case cases[] = {
      {"light above 31", [](TerrainFixture& f) {
         for (u32 n = 0; n < 64; ++n) f.grids.SetLight(n, n / 2, 200 + n);
       }},
      {"transition 31 and beyond", [](TerrainFixture& f) {
         f.types[7].transition = 31, f.types[3].transition = 1000, f.types[5].transition = -4;
       }},
      {"second type out of range", [](TerrainFixture& f) {
         f.types[7].transitionTerrain = 999, f.types[3].transitionTerrain = 5, f.types[3].animateTransition = 1;
       }},
      {"types without texture", [](TerrainFixture& f) { f.types[3].Reset(), f.types[7].Reset(); }},
      {"frame past the frames", [](TerrainFixture& f) { f.types[3].frame = 40, f.types[7].frame = -3; }},
      {"lifted above the view and crossing rows", [](TerrainFixture& f) {
         for (u32 n = 0; n < 64; ++n) f.grids.SetHeight(n % 8, n, (n * 97) % 256);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainFixture f;
    for (u32 cy = 0; cy < 32; ++cy) {
      for (u32 cx = 0; cx < 32; ++cx) f.grids.SetType(cx, cy, (cx + cy) % 2 ? 3 : 7 - (cx % 3));
    }
    c.spoil(f);
    CVXTerrainView view(f.grids, f.types);
    for (u32 slot = 0; slot < 512; ++slot) {
      if (slot % 16 != 0 && slot % 16 != 15 && slot % 3 != 0) view.SetMask(slot, Mask(Solid));
    }
    ASSERT_EQ(view.SetViewRect(-40, -300, 2100, 1600), nullptr);
    EXPECT_EQ(view.GetBuffer()->GetWidth(), 2141);
  }
}

// FNV-1a of a view's pixels, row after row.
u32 TerrainPictureHash(const CVXTerrainView& view) {
  u32 hash = 2166136261u;
  const CBitmap& picture = *view.GetBuffer();
  for (i32 y = 0; y < picture.GetHeight(); ++y) {
    for (i32 x = 0; x < picture.GetWidth(); ++x) hash = (hash ^ picture.GetPixel(x, y)) * 16777619u;
  }
  return hash;
}

// Rough ground drawn through every path of the relief and the composition:
// heights and light that change at every node (light past 31 too), lifts
// beyond the composed rows, types of every kind at the corners with masks
// of every opacity, textures narrower than a strip, animated frames and
// texels with the unused top bit set. The pictures, whole and after a
// jump, are the ones the renderer has always drawn.
TEST(CVXTerrainView, RoughGroundKeepsItsPicture) {
  TerrainFixture f([](i32 x, i32 y, u32 type) -> u16 {
    return static_cast<u16>((x * 977 + y * 131 + type * 7919) & ((x + y) % 5 ? 0x7FFF : 0xFFFF));
  });
  (void)f.types[5].SetBitmap(Texture(20, 64, Pattern, 5));
  f.types[6].frames = 4, f.types[6].frameHeight = 16, f.types[6].frame = 2;
  f.types[9].transitionTerrain = 4, f.types[10].transitionTerrain = 11, f.types[10].animateTransition = 1;
  f.types[14].transition = 7;
  u32 seed = 99;
  auto next = [&seed](u32 range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (u32 cy = 0; cy < 32; ++cy) {
    for (u32 cx = 0; cx < 32; ++cx) f.grids.SetType(cx, cy, next(16));
  }
  for (u32 ny = 0; ny < 64; ++ny) {
    for (u32 nx = 0; nx < 64; ++nx) {
      f.grids.SetHeight(nx, ny, ny < 20 ? next(60) : next(256));
      f.grids.SetLight(nx, ny, nx % 7 == 0 ? 16 : next(40));
    }
  }
  CVXTerrainView view(f.grids, f.types);
  for (u32 slot = 0; slot < 512; ++slot) {
    if (slot % 5 == 0) continue;
    view.SetMask(slot, Mask(slot % 3 ? +[](i32 x) -> u8 { return static_cast<u8>(x * 4); } : Solid));
  }
  ASSERT_EQ(view.SetViewRect(-40, -300, 1100, 1600), nullptr);
  EXPECT_EQ(TerrainPictureHash(view), 2248273827u);
  ASSERT_EQ(view.SetViewRect(600, 200, 1740, 2100), nullptr);
  EXPECT_EQ(TerrainPictureHash(view), 3234970723u);
}

// Flat, neutrally lit ground keeps the unused top bit of its texels, so the
// picture shows which pixels a transition left alone: quads of clear mask
// values beside quads of any other values, over a base whose texels all
// have the top bit set.
TEST(CVXTerrainView, ClearMaskQuadsBesideBlendedOnesKeepTheirPixels) {
  TerrainFixture f([](i32 x, i32 y, u32 type) -> u16 {
    return static_cast<u16>(Pattern(x, y, type) | (type == 1 ? 0x8000 : 0));
  });
  for (u32 cy = 0; cy < 32; ++cy) {
    for (u32 cx = 0; cx < 32; ++cx) f.grids.SetType(cx, cy, (cx * 7 + cy * 3) % 5 == 0 ? 3 : 1);
  }
  CVXTerrainView view(f.grids, f.types);
  for (u32 slot = 0; slot < 512; ++slot) {
    view.SetMask(slot, Mask([](i32 x) -> u8 { return (x / 4) % 3 == 0 ? 0 : static_cast<u8>(x * 37 % 256); }));
  }
  ASSERT_EQ(view.SetViewRect(0, 0, 1023, 767), nullptr);
  u32 kept = 0;
  for (i32 y = 0; y < 768; ++y) {
    for (i32 x = 0; x < 1024; ++x) kept += (view.GetBuffer()->GetPixel(x, y) & 0x8000) != 0;
  }
  EXPECT_EQ(kept, 490112u);
  EXPECT_EQ(TerrainPictureHash(view), 2368356905u);
}

TEST(CVXTerrainView, AnEmptyOrHugeViewHasNoBuffer) {
  TerrainFixture f;
  CVXTerrainView view(f.grids, f.types);
  EXPECT_EQ(view.SetViewRect(0, 0, 40000, 10), ERR_BADPARAMS);
  EXPECT_EQ(view.GetBuffer(), nullptr);
  ASSERT_EQ(view.SetViewRect(0, 0, 99, 99), nullptr);
  ASSERT_EQ(view.SetViewRect(0, 0, -1, -1), nullptr);
  EXPECT_EQ(view.GetBuffer(), nullptr);
  view.RedrawRect(0, 0, 10, 10);  // nothing to draw into
}

TEST(CVXTerrainView, TypeListReadsLayersAndBringsValuesIntoRange) {
  TempDir dir;
  const std::string list = dir.Path() + "/terrains.xml";
  {
    std::ofstream out(list, std::ios::binary);
    out << "<terrains>"
           "<layer z=\"1\" IMAGE=\"\" Display=\"Moss\" minimap=\"moss\" passable=\"0\" passable_water=\"1\" "
           "dark=\"1\" frames=\"3\" transition=\"7\" transition_terrain=\"4\" animate_transition=\"1\" type=\"9\"/>"
           "<layer transition=\"31\" transition_terrain=\"256\" frames=\"0\"/>"
           "<layer image=\"" << dir.Path() << "/missing.bmp\"/>";
    for (int n = 0; n < 260; ++n) out << "<layer/>";
    out << "</terrains>";
  }
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  CVXTerrainTypeList types;
  EXPECT_NE(types.Load(list.c_str()), nullptr);  // the missing texture
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  EXPECT_EQ(types.GetLoadedCount(), 256u);
  const TVXTerrainType& moss = types[0];
  EXPECT_EQ(moss.displayName, "Moss");
  EXPECT_EQ(moss.minimapName, "moss");
  EXPECT_EQ(moss.passable, 0);
  EXPECT_EQ(moss.passableWater, 1);
  EXPECT_EQ(moss.dark, 1);
  EXPECT_EQ(moss.frames, 3);
  EXPECT_EQ(moss.transition, 7);
  EXPECT_EQ(moss.transitionTerrain, 4);
  EXPECT_EQ(moss.animateTransition, 1);
  EXPECT_EQ(moss.terrainClass, 9);
  EXPECT_FALSE(moss.HasTexture());
  EXPECT_EQ(types[1].transition, 30);
  EXPECT_EQ(types[1].transitionTerrain, -1);
  EXPECT_EQ(types[1].frames, 1);
  EXPECT_FALSE(types[2].HasTexture());
  EXPECT_EQ(types[3].transition, 2);  // the defaults
  EXPECT_EQ(types[3].passable, 1);
}

// A list read from memory after other bytes, of lengths around the reader's
// 4 KiB chunk: every layer is read and an unfinished list is refused.
TEST(CVXTerrainView, TypeListReadsFromAFilePositionWhateverItsLength) {
  const std::string prefix = "not the list";
  // Lists of 77 bytes, one byte either side of the chunk and two chunks.
  for (const size_t padding : {size_t{0}, size_t{4018}, size_t{4019}, size_t{4020}, size_t{8115}}) {
    const std::string list = "<terrains><layer display=\"a\"/><!--" + std::string(padding, 'x') +
                             "--><layer display=\"b\" dark=\"1\"/></terrains>";
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::to_string(list.size()) + (whole ? " whole" : " cut"));
      std::string bytes = prefix + (whole ? list : list.substr(0, list.size() - 3));
      CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
      ASSERT_EQ(file.Seek(static_cast<i32>(prefix.size()), 0), nullptr);
      CVXTerrainTypeList types;
      const TErrorId err = types.Load(file);
      if (!whole) {
        EXPECT_NE(err, nullptr);
        continue;
      }
      EXPECT_EQ(err, nullptr);
      ASSERT_EQ(types.GetLoadedCount(), 2u);
      EXPECT_EQ(types[0].displayName, "a");
      EXPECT_EQ(types[1].displayName, "b");
      EXPECT_EQ(types[1].dark, 1);
    }
  }
}

TEST(CVXTerrainView, MissingMaskFilesAreReportedAndLeaveTheirSlotsEmpty) {
  TempDir dir;
  std::filesystem::copy(CONTENT + "/terrain/transitions", dir.Path() + "/t");
  std::filesystem::remove(dir.Path() + "/t/a1001.bmp");
  {
    std::ofstream bad(dir.Path() + "/t/c0110.bmp", std::ios::binary | std::ios::trunc);
    bad << "BM not a bitmap";
  }
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TerrainFixture f;
  CVXTerrainView view(f.grids, f.types);
  EXPECT_NE(LoadTerrainTransitions(view, (dir.Path() + "/t/").c_str()), nullptr);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  EXPECT_EQ(view.GetMask(9), nullptr);
  EXPECT_EQ(view.GetMask(4 * 16 + 9), nullptr);    // generated from it
  EXPECT_NE(view.GetMask(5 * 16 + 9), nullptr);    // the odd sets come from b and d
  EXPECT_EQ(view.GetMask(2 * 16 + 6), nullptr);
  EXPECT_NE(view.GetMask(16 + 6), nullptr);
  // Tiles that need the missing masks keep their base.
  f.Corners(0, 0, 3, 7, 7, 3);
  f.types[7].transition = 0;
  ASSERT_EQ(view.SetViewRect(0, 0, 63, 63), nullptr);
  EXPECT_EQ(f.Pixel(view, 40, 20), Colour(3));
}

// ---- Animation ----

TEST(CVXTerrainView, AnimationStepsFramesAndRedrawsOnlyAfterAPaint) {
  // The window's paints, the water option and the redrawn rects.
  struct TCountingHost final : IVXTerrainViewHost {
    bool NoWaterAnimation() override { return still; }
    u32 PaintCount(u32) override { return paints; }
    void Invalidate(const TRect& r) override { dirty.push_back(r); }
    u32 paints = 0;
    bool still = false;
    std::vector<TRect> dirty;
  };
  TServiceScope<IVXTerrainViewHost, TCountingHost> host(g_TerrainViewHost);
  u32& paints = host.impl.paints;
  bool& still = host.impl.still;
  std::vector<TRect>& dirty = host.impl.dirty;
  TerrainFixture f;
  // Four frames of 64 rows, frame n all n + 1.
  f.types[11].frames = 4;
  ASSERT_EQ(f.types[11].SetBitmap(Texture(64, 256, [](i32, i32 y, u32) -> u16 { return static_cast<u16>(y / 64 + 1); }, 0)), nullptr);
  f.Corners(2, 2, 11, 11, 11, 11);
  ThreadManager manager(64, 8);
  CVXTerrainView view(f.grids, f.types, &manager);
  ASSERT_EQ(view.SetViewRect(0, 0, 639, 479), nullptr);
  view.Start();
  u32 now = 0;
  auto step = [&] { manager.AdvanceTo(now += CVXTerrainView::ANIMATION_INTERVAL); };
  manager.AdvanceTo(0);  // the first step runs at once
  EXPECT_EQ(view.GetFrame(), 1);
  EXPECT_EQ(f.types[11].frame, 2);
  EXPECT_TRUE(dirty.empty());  // no paint yet
  paints = 1;
  step();
  EXPECT_EQ(f.types[11].frame, 3);
  ASSERT_FALSE(dirty.empty());
  for (const TRect& r : dirty) EXPECT_TRUE(r.IsInside(view.GetViewRect()));
  EXPECT_EQ(f.Pixel(view, 150, 110), 4);  // frame 3 of the water
  EXPECT_EQ(f.Pixel(view, 20, 20), Colour(1));
  dirty.clear();
  still = true;
  paints = 2;
  step();
  EXPECT_EQ(view.GetFrame(), 2);
  EXPECT_EQ(f.types[11].frame, 3);
  EXPECT_NE(view.GetThreadManager()->CurrentTime, 0u);
  step();
  EXPECT_NE(view.FindThread(CVXTerrainView::ANIMATION_THREAD), nullptr);
}

// ---- The sample content ----

// Runs inside the terrain pack's folder, where the list's texture names lead.
class TerrainContentTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(CONTENT);
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    FileSystemTest::TearDown();
  }
  std::filesystem::path old;
};

TEST_F(TerrainContentTest, TheSampleTypesAndMasksLoad) {
  CVXTerrainTypeList types;
  ASSERT_EQ(types.Load("data/terrains.xml"), nullptr);
  EXPECT_GE(types.GetLoadedCount(), 14u);
  for (u32 n = 0; n < types.GetLoadedCount(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(types[n].HasTexture());
    EXPECT_EQ(types[n].GetTextureWidth() % 64, 0);
    EXPECT_NE(types[n].minimapColour, 0);
  }
  for (u32 water : {TERRAIN_SHALLOW_WATER, TERRAIN_MEDIUM_WATER, TERRAIN_DEEP_WATER}) EXPECT_GT(types[water].frames, 1);
  CVXTerrainGrids grids(2048, 2048);
  CVXTerrainView view(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(view), nullptr);
  for (u32 set = 0; set < CVXTerrainView::MASK_SETS; ++set) {
    for (u32 m = 0; m < 16; ++m) {
      SCOPED_TRACE(testing::Message() << set << "/" << m);
      EXPECT_EQ(view.GetMask(set * 16 + m) != nullptr, m != 0 && m != 15);
    }
  }
  // Mask 0111 is opaque at its top-left corner and clear along its bottom.
  const TVXTerrainMask* mask = view.GetMask(7);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Row(0)[0], 31);
  EXPECT_EQ(mask->Row(47)[0], TVXTerrainMask::MASK_ROW_SKIP);
}

// The generated sets, made when first asked for, hold what generating each
// pixel from the raw file masks and preparing the result gives; a mask set
// in a generated slot stays, and freeing the masks drops the pending ones.
TEST_F(TerrainContentTest, GeneratedMasksComeFromTheRawFileMasksWhenAskedFor) {
  CVXTerrainGrids grids(2048, 2048);
  CVXTerrainTypeList types;
  CVXTerrainView view(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(view), nullptr);
  auto raw = [](u32 set, u32 m) {
    std::string path = std::string("terrain/transitions/") + static_cast<char>('a' + set);
    for (u32 bit = 8; bit != 0; bit >>= 1) path += (m & bit) ? '1' : '0';
    std::unique_ptr<CBitmap> bmp = LoadBmp((path + ".bmp").c_str(), nullptr);
    std::vector<u8> bytes;
    for (i32 y = 0; bmp && y < bmp->GetHeight(); ++y) {
      for (i32 x = 0; x < bmp->GetWidth(); ++x) bytes.push_back(static_cast<u8>(bmp->GetPixel(x, y)));
    }
    return std::make_pair(bmp ? bmp->GetWidth() : 0, bytes);
  };
  for (u32 set = 4; set < CVXTerrainView::MASK_SETS; set += 3) {
    for (u32 m : {1u, 6u, 9u, 14u}) {
      SCOPED_TRACE(testing::Message() << set << "/" << m);
      const u32 odd = (set - 4) % 2, step = (set - 4) / 2;
      const auto [width, p] = raw(odd, m);
      const auto [qWidth, q] = raw(2 + odd, m);
      ASSERT_EQ(width, qWidth);
      ASSERT_EQ(p.size(), q.size());
      TVXTerrainMask want;
      want.width = width;
      want.height = static_cast<i32>(p.size()) / width;
      want.data = std::make_unique<u8[]>(p.size());
      for (size_t i = 0; i < p.size(); ++i) want.data[i] = GenerateMaskValue(step, p[i], q[i]);
      PrepareTerrainMask(want);
      const TVXTerrainMask* got = view.GetMask(set * 16 + m);
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(got->width, want.width);
      ASSERT_EQ(got->height, want.height);
      EXPECT_TRUE(std::equal(want.data.get(), want.data.get() + p.size(), got->data.get()));
      EXPECT_EQ(view.GetMask(set * 16 + m), got);  // made once
    }
  }
  view.SetMask(6 * 16 + 3, Mask(Solid));
  EXPECT_EQ(view.GetMask(6 * 16 + 3)->Row(0)[0], TVXTerrainMask::MASK_ROW_COPY);
  view.FreeMasks();
  EXPECT_EQ(view.GetMask(5 * 16 + 3), nullptr);
  EXPECT_EQ(view.GetMask(3), nullptr);
}

TEST(CVXTerrainView, GeneratedMaskValues) {
  struct Case { u32 step; u8 p, q, want; };
  const Case cases[] = {
      {0, 200, 200, 88},   // 200 + 16 = 216: minus 128
      {7, 100, 200, 135},  // 16.7 + 166.7 - 16 = 167.3: minus 32
      {0, 120, 200, 72},   // 136: minus 64
      {0, 15, 200, 0},     // p below 16
      {0, 200, 95, 0},     // q below 96
      {0, 241, 200, 0},    // p above 240
      {0, 100, 100, 0},    // 116: no band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << int{c.p} << " " << int{c.q});
    EXPECT_EQ(GenerateMaskValue(c.step, c.p, c.q), c.want);
  }
}

TEST(CVXTerrainView, MaskPreparationMarksWholeRows) {
  auto mask = std::make_unique<TVXTerrainMask>();
  mask->width = 4, mask->height = 3;
  mask->data = std::make_unique<u8[]>(12);
  const u8 raw[12] = {0, 7, 3, 7, 248, 255, 250, 249, 0, 8, 128, 255};
  std::copy(raw, raw + 12, mask->data.get());
  PrepareTerrainMask(*mask);
  const u8 want[12] = {128, 128, 128, 128, 192, 192, 192, 192, 0, 1, 16, 31};
  EXPECT_TRUE(std::equal(want, want + 12, mask->data.get()));
}

// Rows longer and shorter than the eight-byte steps, with whole rows clear
// and solid among them, prepare as byte by byte.
TEST(CVXTerrainView, MaskPreparationOfWideRowsMatchesBytewise) {
  for (const i32 width : {1, 7, 8, 9, 64, 71}) {
    SCOPED_TRACE(width);
    auto mask = std::make_unique<TVXTerrainMask>();
    mask->width = width, mask->height = 5;
    const size_t size = static_cast<size_t>(width) * 5;
    mask->data = std::make_unique<u8[]>(size);
    for (size_t i = 0; i < size; ++i) {
      const size_t row = i / static_cast<size_t>(width);
      mask->data[i] = row == 0 ? static_cast<u8>(i % 8)                    // clear
                      : row == 1 ? static_cast<u8>(248 + i % 8)            // solid
                      : row == 2 ? static_cast<u8>(i % 2 ? 7 : 248)        // neither
                                 : static_cast<u8>((i * 37 + row) % 256);  // mixed
    }
    std::vector<u8> want(mask->data.get(), mask->data.get() + size);
    for (i32 y = 0; y < 5; ++y) {
      u8* row = want.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const bool clear = std::all_of(row, row + width, [](u8 v) { return v < 8; });
      const bool solid = std::all_of(row, row + width, [](u8 v) { return v > 247; });
      for (i32 x = 0; x < width; ++x) row[x] = clear ? 128 : solid ? 192 : static_cast<u8>(row[x] >> 3);
    }
    PrepareTerrainMask(*mask);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), mask->data.get()));
  }
}

// The average of a 5-5-5 texture per channel, over widths around the
// four-pixel steps and one long enough to empty the step sums on the way.
TEST(CVXTerrainView, TextureAverageColourOfEveryWidth) {
  for (const i32 width : {1, 3, 4, 5, 9000}) {
    SCOPED_TRACE(width);
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(static_cast<i16>(width), 3, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    u64 red = 0, green = 0, blue = 0;
    for (i32 y = 0; y < 3; ++y) {
      for (i32 x = 0; x < width; ++x) {
        // Mostly the top values, so that the lanes run near full.
        const u32 r = (x + y) % 5 ? 31 : static_cast<u32>(x % 32), g = (x * 7 + y) % 32, b = x % 3 ? 31 : 2;
        bitmap.SetPixel(x, y, r << 10 | g << 5 | b);
        red += r, green += g, blue += b;
      }
    }
    const u64 n = static_cast<u64>(width) * 3;
    EXPECT_EQ(TerrainAverageColour(bitmap), static_cast<u16>((red / n) << 10 | (green / n) << 5 | (blue / n)));
  }
}

// The sample map's terrain grids with the sample types and masks.
class SampleMapTest : public TerrainContentTest {
 protected:
  void SetUp() override {
    TerrainContentTest::SetUp();
    ASSERT_EQ(types.Load("data/terrains.xml"), nullptr);
    struct Grid { const char* ending; VXGridBase* grid; u32 cell, bits; };
    for (const Grid& g : {Grid{GRID_TERRAIN, &grids.terrain, 64, 8}, Grid{GRID_HEIGHT, &grids.heights, 32, 8},
                          Grid{GRID_LIGHT, &grids.light, 32, 8}}) {
      TErrorId err = nullptr;
      TFilePtr file = FileOpen((SAMPLE + g.ending).c_str(), FILE_READ, &err);
      ASSERT_NE(file, nullptr) << g.ending;
      ASSERT_EQ(ReadGridFile(*file, *g.grid, g.cell, g.bits), nullptr) << g.ending;
    }
  }
  CVXTerrainTypeList types;
  CVXTerrainGrids grids{16384, 16384};
};

TEST_F(SampleMapTest, AMovedViewEqualsAFreshRender) {
  CVXTerrainView moved(grids, types);
  CVXTerrainView fresh(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(moved), nullptr);
  ASSERT_EQ(LoadTerrainTransitions(fresh), nullptr);
  TRect rect{6300, 3300, 6300 + 199, 3300 + 149};
  ASSERT_EQ(moved.SetViewRect(rect), nullptr);
  struct Step { i32 dx, dy; };
  const Step steps[] = {{7, 0}, {0, 13}, {-33, -5}, {1, 1}, {150, -100}, {0, 0}, {-1000, 2000}, {-3, 40}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
    rect.Offset(s.dx, s.dy);
    ASSERT_EQ(moved.SetViewRect(rect), nullptr);
    ASSERT_EQ(fresh.SetViewRect(TRect{}), nullptr);
    ASSERT_EQ(fresh.SetViewRect(rect), nullptr);
    u32 differ = 0;
    for (i32 y = 0; y < 150; ++y) {
      for (i32 x = 0; x < 200; ++x) differ += moved.GetBuffer()->GetPixel(x, y) != fresh.GetBuffer()->GetPixel(x, y);
    }
    EXPECT_EQ(differ, 0u);
  }
}

// The map view's 1024 x 768 pictures over hills, the river and the lake,
// and after a jump to open land, are the ones the renderer has always drawn.
TEST_F(SampleMapTest, JumpsOfAFullSizeViewKeepTheirPictures) {
  CVXTerrainView view(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(view), nullptr);
  struct Case {
    TPoint at;
    u32 hash;
  };
  const Case cases[] = {
      {{5200, 2600}, 858601247u}, {{7248, 3624}, 1406626781u}, {{-100, -50}, 2276647980u}, {{15600, 11000}, 4108988255u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    ASSERT_EQ(view.SetViewRect(c.at.x, c.at.y, c.at.x + 1023, c.at.y + 767), nullptr);
    EXPECT_EQ(TerrainPictureHash(view), c.hash);
  }
}

TEST_F(SampleMapTest, ASampleMapViewMatchesItsGolden) {
  CVXTerrainView view(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(view), nullptr);
  // The ford, the river banks and a hill beside them.
  ASSERT_EQ(view.SetViewRect(9850, 1250, 9850 + 319, 1250 + 239), nullptr);
  const CBitmap* picture = view.GetBuffer();
  if (std::getenv("ZV_UPDATE_GOLDEN")) {
    CBitmap copy(*picture);
    ASSERT_EQ(SaveBmp(GOLDEN.c_str(), &copy, ROW_KEEP), nullptr);
    return;
  }
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> want = LoadBmp(GOLDEN.c_str(), &err);
  ASSERT_NE(want, nullptr) << "missing golden " << GOLDEN;
  ASSERT_EQ(want->GetWidth(), picture->GetWidth());
  ASSERT_EQ(want->GetHeight(), picture->GetHeight());
  u32 differ = 0;
  for (i32 y = 0; y < picture->GetHeight(); ++y) {
    for (i32 x = 0; x < picture->GetWidth(); ++x) differ += want->GetPixel(x, y) != picture->GetPixel(x, y);
  }
  EXPECT_EQ(differ, 0u);
}

// The view's pixels, row after row.
std::vector<u16> ViewPixels(const CVXTerrainView& view) {
  std::vector<u16> pixels;
  const CBitmap& b = *view.GetBuffer();
  for (i32 y = 0; y < b.GetHeight(); ++y) {
    for (i32 x = 0; x < b.GetWidth(); ++x) pixels.push_back(static_cast<u16>(b.GetPixel(x, y)));
  }
  return pixels;
}

// Jumps of a full-size view draw from the pieces kept of earlier views:
// pixel for pixel what a full redraw of another view draws, at places seen
// before (nothing rendered again), new, at the map's edges and beside the
// last; and an animation step, a write of the grids while the view is away
// (a type, a height, a light) or a redraw asked for there is drawn when the
// view comes back.
TEST_F(SampleMapTest, JumpsReuseTheirPiecesAndDrawWhatChanged) {
  ThreadManager manager(64, 8);
  CVXTerrainView view(grids, types, &manager);
  CVXTerrainView full(grids, types);
  ASSERT_EQ(LoadTerrainTransitions(view), nullptr);
  ASSERT_EQ(LoadTerrainTransitions(full), nullptr);
  const auto jump = [&](TPoint at) {
    const TRect rect{at.x, at.y, at.x + 1023, at.y + 767};
    EXPECT_EQ(view.SetViewRect(rect), nullptr);
    EXPECT_EQ(full.SetViewRect(rect), nullptr);
    full.RedrawRect(rect);
    const std::vector<u16> drawn = ViewPixels(view), want = ViewPixels(full);
    u32 differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differ += drawn[i] != want[i];
    EXPECT_EQ(differ, 0u) << at.x << "," << at.y;
    return drawn;
  };
  const TPoint hills{5200, 2600}, open{7248 + 2048, 3624 + 1024};
  const TPoint places[] = {hills, open, {-100, -50}, {15600, 11000}, hills, {6230, 3370}, open, {5201, 2600 + 768}};
  for (const TPoint at : places) jump(at);
  // Back and forth between two places seen: every piece is copied.
  jump(hills);
  jump(open);
  const u64 rendered = view.GetPiecesRendered();
  const std::vector<u16> before = jump(hills);
  jump(open);
  EXPECT_EQ(view.GetPiecesRendered(), rendered);

  struct TWrite {
    const char* name;
    std::function<void()> write;
  };
  const u32 nx = 5600 / 32, ny = 4000 / 32;
  u32 now = 0;
  view.Start();
  const TWrite writes[] = {
      // The water's next frame (the view's own animation steps it).
      {"an animation step", [&] { manager.AdvanceTo(now += CVXTerrainView::ANIMATION_INTERVAL); }},
      {"a type", [&] { grids.SetType(nx / 2, ny / 2, grids.GetType(nx / 2, ny / 2) == 1 ? 2 : 1); }},
      {"a height", [&] { grids.SetHeight(nx, ny, grids.GetHeight(nx, ny) > 200 ? 0 : grids.GetHeight(nx, ny) + 40); }},
      {"a light", [&] { grids.SetLight(nx, ny, grids.GetLight(nx, ny) == 4 ? 28 : 4); }},
      {"a texture, redrawn",
       [&] {
         // A texture changed (a season's) is drawn where a redraw was asked for.
         const u32 type = grids.GetType(nx / 2, ny / 2);
         ASSERT_EQ(types[type].SetBitmap(Texture(64, 64, [](i32, i32, u32) -> u16 { return 0x7C00; }, 0)), nullptr);
         view.RedrawRect(TRect{0, 0, 16383, 16383});
       }},
  };
  std::vector<u16> last = before;
  for (const TWrite& w : writes) {
    SCOPED_TRACE(w.name);
    jump(open);
    w.write();
    const std::vector<u16> after = jump(hills);
    EXPECT_NE(after, last);
    last = after;
  }
}

}  // namespace
}  // namespace terrain_test
