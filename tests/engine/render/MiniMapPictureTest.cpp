/*
 * The tests cover the map's zoomed-out picture, from the file names of its art to the finished
 * pixels. They set up a map, write or link art into the temporary current folder, build the
 * picture and sample points whose colour can be worked out by hand. The map size decides the zoom,
 * which in turn decides the art folder and the picture size, so these must agree within a test.
 * Outline images, which are loaded by a similar key and blended by coverage, are tested as well.
 */
#include "engine/render/MiniMapPicture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/GridCells.h"
#include "tests/engine/render/MiniMapFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/gfx/Bmp.h"

namespace {

using minimap_test::Channels;
using minimap_test::MiniMapTest;

TEST(MiniMapPictureKeys, EntityAndOutlineKeys) {
  struct Case {
    const char* path;
    const char* entityKey;
    const char* outlineKey;
  };
  // Both keys turn slashes into dashes and drop the extension in either case. The outline key is
  // also lowercased and loses the endings "_as", " w", " AS" and "_a", so those variants share one
  // outline; "_b" is kept.
  const Case cases[] = {
      {"Buildings/Keep/Tower_as.ent.xml", "Buildings-Keep-Tower_as", "buildings-keep-tower"},
      {"Buildings/Keep/Tower w.ent.xml", "Buildings-Keep-Tower w", "buildings-keep-tower"},
      {"Buildings/Keep/Tower AS.ENT.XML", "Buildings-Keep-Tower AS", "buildings-keep-tower"},
      {"MapObjects/Rock_a.ent.xml", "MapObjects-Rock_a", "mapobjects-rock"},
      {"MapObjects/Rock.ent.xml", "MapObjects-Rock", "mapobjects-rock"},
      {"MapObjects/Stone_b.ent.xml", "MapObjects-Stone_b", "mapobjects-stone_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EntityImageKey(c.path), c.entityKey);
    EXPECT_EQ(OutlineImageKey(c.path), c.outlineKey);
  }
}

TEST(MiniMapPictureKeys, ZoomLevels) {
  // Scroll widths as the visibles manager takes them (map width - 32).
  EXPECT_EQ(ZoomPictureShift(2016), 1);
  // The zoom is 1 << shift. A 6144 map gives 6112 and shares shift 3, zoom 8, with the 8192 map.
  EXPECT_EQ(ZoomPictureShift(6112), 3);
  EXPECT_EQ(ZoomPictureShift(8160), 3);
  EXPECT_EQ(ZoomPictureShift(16352), 4);
  EXPECT_EQ(ZoomPictureShift(32736), 5);
  // This one takes the map's last coordinate, size - 1, and returns the zoom itself; 0 for a 4096
  // map means there is no outline zoom.
  EXPECT_EQ(OutlineZoomOf(8191), 8);
  EXPECT_EQ(OutlineZoomOf(16383), 16);
  EXPECT_EQ(OutlineZoomOf(32767), 32);
  EXPECT_EQ(OutlineZoomOf(4095), 0);
}

class ZoomPictureTest : public MiniMapTest {
 protected:
  // The sources name no map: the build finds the fixture's current one, so a test must make its
  // map first. A failed build is only recorded here, which is why callers assert the picture
  // before reading it.
  std::unique_ptr<CBitmap> Build() {
    std::unique_ptr<CBitmap> picture;
    TZoomPictureSources sources;
    sources.types = &types;
    sources.decorTypes = &decor;
    EXPECT_EQ(BuildZoomPicture(sources, picture), nullptr);
    return picture;
  }
  TDecorTypes decor;
};

// A 2048 map: scroll bounds (0, 0, 2015, 1160), zoom 2, picture 1008 x 581.
TEST_F(ZoomPictureTest, FlatGroundTakesTheTypeColourAndItsLight) {
  MakeFlatMap(2048);
  types[0].minimapColour = 0x4210;
  std::unique_ptr<CBitmap> picture = Build();
  ASSERT_TRUE(picture);
  // 2015 / 2 + 1 = 1008 and 1160 / 2 + 1 = 581, since the scroll bounds are inclusive.
  EXPECT_EQ(picture->GetWidth(), 1008);
  EXPECT_EQ(picture->GetHeight(), 581);
  EXPECT_TRUE(Channels(picture->GetPixel(500, 300)).Near(16, 16, 16));

  // Light 31 adds 75 %.
  CVXTerrainGrids& grids = map->GetTerrain();
  // Light is stored per 32 map units, so a 2048 map has 64 x 64 values. The expected channel is 16
  // * 1.75 = 28.
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) grids.SetLight(x, y, 31);
  }
  picture = Build();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(Channels(picture->GetPixel(500, 300)).Near(28, 28, 28));
}

TEST_F(ZoomPictureTest, CornerPatternsPickTheirMask) {
  MakeFlatMap(2048);
  types[0].minimapColour = 0x7C00;  // red, the lower type
  types[1].minimapColour = 0x001F;  // blue
  // Only the top-left corner of cell (2, 2) is blue: mask 15 ^ 8 = "c0111".
  map->GetTerrain().SetType(2, 2, 1);
  // The folder must name the zoom of this map: size 2048 gives shift 1, so "zoom2".
  std::filesystem::create_directories("minimap/zoom2/terrain/transitions");
  auto mask = gfxtest::MakeBitmap(8, 8, PIXEL_PAL8);
  std::vector<u32> grey(256);
  // With a grey ramp as palette, index i has brightness i, so the fill of 128 stands for about
  // half coverage: 31 * 128 / 256 is 15.5, within one step of 16.
  for (u32 i = 0; i < 256; ++i) grey[i] = i * 0x010101;
  (void)mask->Create(8, 8, PIXEL_PAL8, gfxtest::MakePalette(grey), ROW_TOP_DOWN, 0);
  gfxtest::Fill(*mask, 128);
  ASSERT_EQ(SaveBmp("minimap/zoom2/terrain/transitions/c0111.bmp", mask.get()), nullptr);

  std::unique_ptr<CBitmap> picture = Build();
  ASSERT_TRUE(picture);
  // Cell (2, 2) covers picture columns 64-95 and rows 46-67: half of each.
  EXPECT_TRUE(Channels(picture->GetPixel(80, 56)).Near(16, 0, 16));
  // A cell of one type is that type alone.
  EXPECT_TRUE(Channels(picture->GetPixel(300, 200)).Near(31, 0, 0));
}

TEST_F(ZoomPictureTest, ObjectsButNotUnitsDrawTheirShrunkImage) {
  MakeFlatMap(2048);
  types[0].minimapColour = 0x7C00;
  WriteEntity("Buildings/Hut.ent.xml");
  TVXEntityDescFull* hut = nullptr;
  ASSERT_EQ(GetEntityDesc("Buildings/Hut.ent.xml", &hut), nullptr);
  // The class must point at this description: its path, turned into the key "Buildings-Hut", leads
  // to the bitmap saved below.
  AddClass("Hut", 0).entity = hut;
  std::filesystem::create_directories("minimap/zoom2/entities");
  auto white = gfxtest::MakeBitmap(3, 3, PIXEL_32);
  gfxtest::Fill(*white, 0xFFFFFFFF);
  ASSERT_EQ(SaveBmp("minimap/zoom2/entities/Buildings-Hut.bmp", white.get()), nullptr);

  NewObject("Hut")->SetPosition({1024, 1024}, false, false);
  // It has the same class and image as the first object; only the unit flag differs, so the flag
  // alone must keep it out.
  NewObject("Hut", MAPOBJ_UNIT)->SetPosition({512, 512}, false, false);
  std::unique_ptr<CBitmap> picture = Build();
  ASSERT_TRUE(picture);
  // (1024, 1024) projects to screen (1024, 724), the picture point (511, 361).
  for (auto [x, y] : {std::pair{510, 360}, {512, 362}}) EXPECT_TRUE(Channels(picture->GetPixel(x, y)).Near(31, 31, 31));
  // The 3 x 3 image centred on (511, 361) covers columns 510 to 512, so column 514 must still show
  // the red ground.
  EXPECT_TRUE(Channels(picture->GetPixel(514, 361)).Near(31, 0, 0));
  // The unit at (512, 512) leaves no mark (picture point (255, 180)).
  EXPECT_TRUE(Channels(picture->GetPixel(255, 180)).Near(31, 0, 0));
}

TEST_F(ZoomPictureTest, MapSizeNotAPowerOfTwo) {
  MakeFlatMap(6144);
  types[0].minimapColour = 0x4210;
  // Types are stored per 64 map units, so 6144 gives 96 cells a side and (95, 95) is the last one.
  map->GetTerrain().SetType(95, 95, 7);
  std::unique_ptr<CBitmap> picture = Build();
  ASSERT_TRUE(picture);
  // Zoom 8 over the scroll bounds (0, 0, 6111, 4056).
  EXPECT_EQ(picture->GetWidth(), 6111 / 8 + 1);
  EXPECT_EQ(picture->GetHeight(), 4056 / 8 + 1);
}

TEST_F(ZoomPictureTest, EmptyNameReplacesTheMapPicture) {
  MakeFlatMap(2048);
  // BuildZoomMapImage takes no source list, so the terrain types reach it through this global. It
  // is cleared at the end because the list belongs to the fixture.
  g_TerrainTypes = &types;
  ASSERT_EQ(BuildZoomMapImage(""), nullptr);
  ASSERT_TRUE(map->OverviewImage);
  const CBitmap* first = map->OverviewImage.get();
  u32 steps = 0;
  // A null name acts like the empty one. The old pointer serves only as an address to compare,
  // because this build replaces the picture it points to.
  ASSERT_EQ(BuildZoomMapImage(nullptr, [](void* n) { ++*static_cast<u32*>(n); }, &steps), nullptr);
  EXPECT_NE(map->OverviewImage.get(), first);
  EXPECT_EQ(steps, 11u);

  const CBitmap* kept = map->OverviewImage.get();
  // With a file name the picture goes to disk and the map keeps the one it has.
  ASSERT_EQ(BuildZoomMapImage("zoom.bmp"), nullptr);
  EXPECT_EQ(map->OverviewImage.get(), kept);
  EXPECT_TRUE(LoadBmp("zoom.bmp"));
  g_TerrainTypes = nullptr;
}

TEST_F(ZoomPictureTest, ErrorsWithoutMapOrGrids) {
  std::unique_ptr<CBitmap> picture;
  TZoomPictureSources sources;
  sources.types = &types;
  // No map was made in this test, so the build must report that and leave the output empty.
  EXPECT_EQ(BuildZoomPicture(sources, picture), ERR_NOTFOUND);
  EXPECT_FALSE(picture);
}

TEST_F(MiniMapTest, OutlinesBlendTheColourByCoverage) {
  MakeFlatMap(8192);
  std::filesystem::create_directories("outlines/zoom8");
  // The pixels hold coverage from 0 to 4096 rather than colours: none, half and full.
  auto outline = gfxtest::MakeBitmap(3, 1, PIXEL_555);
  outline->SetPixel(0, 0, 0);
  outline->SetPixel(1, 0, 2048);
  outline->SetPixel(2, 0, 4096);
  ASSERT_EQ(SaveBmp("outlines/zoom8/color_buildings-keep-tower.bmp", outline.get()), nullptr);
  const TWinRect same{0, 0, 99, 99};
  std::unique_ptr<CBitmap> loaded = LoadOutlineImage("Buildings/Keep/Tower_as.ent.xml", "color", same, same);
  ASSERT_TRUE(loaded);
  // No file starts with "black", and in the next call the two rects differ; both must give no
  // image.
  EXPECT_FALSE(LoadOutlineImage("Buildings/Keep/Tower_as.ent.xml", "black", same, same));
  EXPECT_FALSE(LoadOutlineImage("Buildings/Keep/Tower_as.ent.xml", "color", same, TWinRect{0, 0, 0, 0}));

  auto target = gfxtest::MakeBitmap(5, 2, PIXEL_555);
  gfxtest::Fill(*target, 0);
  // Red 248 in bits 3-7 of the colour: channel 31.
  DrawOutlineImage(*target, target->GetBounds(), {2, 0}, *outline, 0xF8);
  EXPECT_EQ(target->GetPixel(1, 0), 0u);
  EXPECT_EQ(target->GetPixel(2, 0), 15u << 10);
  EXPECT_EQ(target->GetPixel(3, 0), 31u << 10);
  EXPECT_EQ(target->GetPixel(3, 1), 0u);
  // Clipped to the area.
  gfxtest::Fill(*target, 0);
  // The area's right edge 2 is inclusive, so the fully covered column 3 is cut off.
  DrawOutlineImage(*target, TWinRect{0, 0, 2, 1}, {2, 0}, *outline, 0xF8);
  EXPECT_EQ(target->GetPixel(3, 0), 0u);
}

}  // namespace

namespace {

// The shipped prepared art: every terrain type of the sample list has its
// texture and every corner pattern its two masks at each zoom, in the sizes
// a build asks, and a build of a map over all the types takes them rather
// than making its own.
TEST_F(ZoomPictureTest, TheShippedPreparedArtIsPicked) {
  const std::string content = SourceDir() + "/content/packs";
  // The links put the packs' folders under the temporary current folder, where the relative art
  // paths are looked up.
  for (const char* link : {"minimap", "data", "terrain"}) {
    const std::string pack = std::string(link) == "minimap" ? "/minimap/" : "/terrain/";
    std::filesystem::create_directory_symlink(content + pack + link, link);
  }
  ASSERT_EQ(types.Load("data/terrains.xml"), nullptr);
  const u32 typeCount = types.GetLoadedCount();
  // Transitions need two types that meet; with one type the mask counts below could not be
  // reached.
  ASSERT_GE(typeCount, 2u);
  for (i32 zoom : {8, 16, 32}) {
    SCOPED_TRACE(zoom);
    for (u32 t = 0; t < typeCount; ++t) {
      const std::string path = "minimap/zoom" + std::to_string(zoom) + "/terrain/" + types[t].minimapName + ".bmp";
      std::unique_ptr<CBitmap> texture = LoadBmp(path.c_str());
      ASSERT_TRUE(texture) << path;
      // The expected widths are 32, 16 and 8 for zooms 8, 16 and 32.
      EXPECT_EQ(texture->GetWidth(), 128 / (zoom / 2)) << path;
    }
    const i32 a = zoom == 8 ? 2 : zoom == 16 ? 3 : 4;
    for (char set : {'c', 'd'}) {
      // Patterns 0 and 15 have four equal corners and need no mask. The other 14, in two sets,
      // make the 28 masks counted below. The digits are the bits of k from high to low, so 7 is
      // "0111".
      for (u32 k = 1; k < 15; ++k) {
        char path[64];
        std::snprintf(path, sizeof path, "minimap/zoom%d/terrain/transitions/%c%u%u%u%u.bmp", zoom, set, k >> 3 & 1,
                      k >> 2 & 1, k >> 1 & 1, k & 1);
        std::unique_ptr<CBitmap> mask = LoadBmp(path);
        ASSERT_TRUE(mask) << path;
        EXPECT_EQ(mask->GetType(), PIXEL_PAL8) << path;
        EXPECT_EQ(mask->GetWidth(), 64 >> a) << path;
        // For zoom 8 this is (11584 >> 10) + 1 = 12 rows at width 16; zooms 16 and 32 give 6 rows
        // and 3.
        EXPECT_EQ(mask->GetHeight(), ((64 * 181) >> (a + 8)) + 1) << path;
      }
    }
  }

  // An 8192 map (zoom 8) in bands of every type, so cells of two types meet.
  MakeFlatMap(8192);
  for (u32 y = 0; y < 128; ++y) {
    // Types change every 8 cells along both axes, so neighbouring blocks differ and form mixed
    // corners.
    for (u32 x = 0; x < 128; ++x) map->GetTerrain().SetType(x, y, (x / 8 + y / 8) % typeCount);
  }
  TZoomPictureArt art;
  std::unique_ptr<CBitmap> picture;
  TZoomPictureSources sources;
  sources.types = &types;
  sources.decorTypes = &decor;
  sources.art = &art;
  ASSERT_EQ(BuildZoomPicture(sources, picture), nullptr);
  EXPECT_EQ(art.preparedTextures, static_cast<i32>(typeCount));
  EXPECT_EQ(art.madeTextures, 0);
  EXPECT_EQ(art.preparedMasks, 28);
  EXPECT_EQ(art.madeMasks, 0);

  // Without the art the build makes all of it.
  std::filesystem::remove("minimap");
  // Removing "minimap" deleted the link, not the art behind it. The same counters are passed
  // again, and the build starts them afresh rather than adding to the earlier totals.
  ASSERT_EQ(BuildZoomPicture(sources, picture), nullptr);
  EXPECT_EQ(art.preparedTextures, 0);
  EXPECT_EQ(art.madeTextures, static_cast<i32>(typeCount));
  EXPECT_EQ(art.madeMasks, 28);
}

}  // namespace
