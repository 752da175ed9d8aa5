/*
 * Checks two jobs of the minimap renderer through the files and bitmaps they leave. The first
 * fixture writes small entity files to disk, runs the shrinking pass over them and reads the
 * results back at three zooms. The second sets up a flat map, a terrain view and a visible
 * manager, then renders the whole map and catches the finished picture in a static slot. File
 * paths are relative, so input and output share the current folder.
 */
#include "engine/render/MiniMapRender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ZoomMapServices.h"
#include "tests/engine/render/MiniMapFixture.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace {

using minimap_test::MiniMapTest;

constexpr u16 MINIMAP_GREY = 0x4210;

class ShrinkEntitiesTest : public MiniMapTest {
 protected:
  // An 8 x 8 sheet: the key colour around a 4 x 4 block at (2, 2).
  static void SaveBlock(const std::string& path) {
    auto sheet = gfxtest::MakeBitmap(8, 8, PIXEL_555);
    gfxtest::Fill(*sheet, 0x7C1F);
    for (i32 y = 2; y < 6; ++y) {
      for (i32 x = 2; x < 6; ++x) sheet->SetPixel(x, y, 0x7FFF);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which would then go on
    // without the sheet.
    ASSERT_EQ(SaveBmp(path.c_str(), sheet.get()), nullptr);
  }
};

TEST_F(ShrinkEntitiesTest, DrawnEntitiesGetThreeImagesEmptyOnesNone) {
  std::filesystem::create_directories("Buildings/Keep");
  std::filesystem::create_directories("MapObjects");
  SaveBlock("Buildings/Keep/block.bmp");
  // The temporary stream closes at the end of the statement, so the XML is on disk before the
  // shrinking pass reads it.
  std::ofstream("Buildings/Keep/Tower_as.ent.xml")
      << "<?xml version=\"1.0\"?>\n<entity name=\"t\" type=\"building\">\n<images>\n"
         "<image idx=\"1\" file=\"block\" drawmode=\"index\" remaping=\"none\" rows=\"1\" columns=\"1\"/>\n"
         "</images>\n<layers>\n"
         "<layer idx=\"1\" name=\"body\" image=\"1\" z=\"0\" offsetx=\"-4\" offsety=\"-4\" sortoffsetx=\"0\" "
         "sortoffsety=\"0\" xray=\"0\"/>\n</layers>\n</entity>\n";
  WriteEntity("MapObjects/Empty.ent.xml");
  std::ofstream("MapObjects/readme.txt") << "not an entity";

  // One drawn entity times three zooms; the empty entity and the text file add nothing.
  EXPECT_EQ(ShrinkEntities(), 3);
  for (i32 zoom : {8, 16, 32}) {
    SCOPED_TRACE(zoom);
    // The entity's folders join its name with dashes, and the .ent.xml ending is dropped.
    const std::string path = "minimap/zoom" + std::to_string(zoom) + "/entities/Buildings-Keep-Tower_as.bmp";
    std::unique_ptr<CBitmap> image = LoadBmp(path.c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetType(), PIXEL_32);
    // The block covers -2..1 around the origin: the half extent 2 is raised
    // to the zoom, two zoom blocks wide and high, each holding 2 x 2 of the
    // white pixels.
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetHeight(), 2);
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}}) {
      const u32 p = image->GetPixel(x, y);
      // Four opaque pixels averaged over zoom x zoom, rounded down: 1020 / 64 = 15, 1020 / 256 = 3
      // and 1020 / 1024 = 0. At zoom 32 the alpha is thus zero, yet the colour must still be
      // white.
      EXPECT_EQ(p >> 24, 255u * 4 / static_cast<u32>(zoom * zoom));
      // Colour only from pixels above the alpha threshold.
      EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
    }
  }
  EXPECT_FALSE(std::filesystem::exists("minimap/zoom8/entities/MapObjects-Empty.bmp"));
}

class MiniMapImageTest : public MiniMapTest {
 protected:
  void SetUp() override {
    MiniMapTest::SetUp();
    types[0].minimapColour = MINIMAP_GREY;
    MakeFlatMap(2048);
    terrain = std::make_unique<CVXTerrainView>(map->GetTerrain(), types, &timers->realTimeManager);
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetTerrainView(terrain.get());
    manager->SetViewRect(TRect{100, 40, 739, 519});
  }
  // The manager holds a raw pointer to the terrain view, which was built on the base fixture's map
  // and timers, so they go in that order. The static picture would otherwise outlast the test.
  void TearDown() override {
    s_given.reset();
    manager.reset();
    terrain.reset();
    MiniMapTest::TearDown();
  }
  static inline std::unique_ptr<CBitmap> s_given;
  struct TGivenPictureKeeper final : IVXZoomMapPicture {
    void TakePicture(std::unique_ptr<CBitmap> picture) override { s_given = std::move(picture); }
  };
  TServiceScope<IVXZoomMapPicture, TGivenPictureKeeper> pictureTaker{g_ZoomMapPicture};
  std::unique_ptr<CVXTerrainView> terrain;
  std::unique_ptr<CVXVisibleManager> manager;
};

TEST_F(MiniMapImageTest, RendersTheScrollBoundsAndRestoresTheView) {
  // A placeholder, so that the check below can tell that building drops the old overview.
  map->OverviewImage = std::make_unique<CBitmap>();
  ASSERT_EQ(BuildMiniMapImage(""), nullptr);
  ASSERT_TRUE(s_given);
  // Scroll bounds (0, 0, 2015, 1160) at one unit a pixel (zoom 2, shift 0).
  EXPECT_EQ(s_given->GetWidth(), 2016);
  // Bounds are inclusive: (2047 * 181 >> 8) - 255 - 32 = 1160, hence 1161 rows.
  EXPECT_EQ(s_given->GetHeight(), 1161);
  for (auto [x, y] : {std::pair{10, 10}, {1500, 300}, {2015, 1160}}) EXPECT_EQ(s_given->GetPixel(x, y), MINIMAP_GREY);
  EXPECT_FALSE(map->OverviewImage);
  EXPECT_EQ(manager->GetViewRect(), (TRect{100, 40, 739, 519}));

  ASSERT_EQ(BuildMiniMapImage("mini.bmp"), nullptr);
  std::unique_ptr<CBitmap> saved = LoadBmp("mini.bmp");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetWidth(), 2016);
}

TEST_F(MiniMapImageTest, NeedsAViewAndAMap) {
  manager.reset();
  EXPECT_EQ(BuildMiniMapImage(""), ERR_NOTFOUND);
}

}  // namespace
