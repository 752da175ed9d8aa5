// The running game's season reaches the renderer: terrain texture names and
// the minimap's picture names take the game's season.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/MiniMapServices.h"
#include "game/modes/CVXGame.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr u16 SPRING_GREEN = 0x0EA5;
constexpr u16 WINTER_WHITE = 0x739C;

// A terrain list of one type whose texture names the season, with a spring
// and a winter texture of one flat colour each (no autumn one).
class SeasonTexturesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    std::filesystem::create_directories("data");
    std::filesystem::create_directories("terrain");
    std::ofstream("data/terrains.xml") << "<terrains>\n"
                                          "<layer image=\"terrain/grass_%season%.bmp\" display=\"Grass\"/>\n"
                                          "</terrains>\n";
    WriteTexture("terrain/grass_spring.bmp", SPRING_GREEN);
    WriteTexture("terrain/grass_winter.bmp", WINTER_WHITE);
  }
  void TearDown() override {
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  static void WriteTexture(const char* path, u16 colour) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(8, 8, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    for (i32 y = 0; y < 8; ++y) {
      for (i32 x = 0; x < 8; ++x) bitmap.SetPixel(x, y, colour);
    }
    ASSERT_EQ(SaveBmp(path, &bitmap), nullptr);
  }

  u8 savedLog = 1;
};

TEST_F(SeasonTexturesTest, TheTerrainLoadsTheTexturesOfTheGamesSeason) {
  struct Case {
    i32 season;
    bool loads;
    u16 colour;
    const char* minimapName;
  };
  const Case cases[] = {
      {1, true, SPRING_GREEN, "spring"},
      {3, true, WINTER_WHITE, "winter"},
      {2, false, 0, "autumn"},  // the season has no texture of its own
      {0, false, 0, nullptr},   // no season: the name stands, and no file has it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.season);
    CVXGameSingle game;
    game.gameData.season = c.season;
    CVXTerrainTypeList types;
    const TErrorId err = types.Load("data/terrains.xml");
    EXPECT_EQ(err == nullptr, c.loads) << (err ? err : "");
    EXPECT_EQ(types.GetLoadedCount(), 1u);
    EXPECT_EQ(types[0].HasTexture(), c.loads);
    EXPECT_EQ(types[0].minimapColour, c.colour);
    // The record keeps the name as the list gives it.
    EXPECT_EQ(types[0].imageName, "terrain/grass_%season%.bmp");
    ASSERT_TRUE(g_MiniMapHost.IsRegistered());
    const char* name = g_MiniMapHost->SeasonName();
    EXPECT_STREQ(name ? name : "<none>", c.minimapName ? c.minimapName : "<none>");
  }
  // Without a game the names stand as they are.
  EXPECT_FALSE(g_TerrainTypeNames.IsRegistered());
  EXPECT_FALSE(g_MiniMapHost.IsRegistered());
  std::filesystem::copy_file("terrain/grass_spring.bmp", "terrain/grass_%season%.bmp");
  CVXTerrainTypeList types;
  EXPECT_EQ(types.Load("data/terrains.xml"), nullptr);
  EXPECT_EQ(types[0].minimapColour, SPRING_GREEN);
}

}  // namespace
