// The map scene on a real X display: the sample map in the map window, a
// screenshot kept in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/render/CVXMiniMap.h"
#include "game/shell/MapScene.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "tests/support/BuildPaths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif


namespace {

class MapSceneXvfbTest : public CurrentFolderTest {
 protected:
  static void SetUpTestSuite() { server = new CXvfbServer("1024x768x24"); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    CurrentFolderTest::SetUp();
    if (!server->Ready()) GTEST_SKIP() << "Xvfb could not be started";
    std::filesystem::create_directory("Packs");
    for (const char* pack : {"data", "maps"}) {
      ASSERT_EQ(PackCreate((std::string("Packs/") + pack + ".pak").c_str(),
                           ((SourceDir() + "/content/packs/") + pack).c_str(), EPackCompression::NONE),
                nullptr);
    }
    std::error_code ec;
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/entities.pak", "Packs/entities.pak", ec);
    std::filesystem::copy_file(BinaryDir() + "/run/rle.mmp", "rle.mmp", ec);
    root = std::make_unique<CVXRootFileSystem>();
    ASSERT_EQ(root->MountPacks("zvgame", nullptr), nullptr);
    xdisplay = std::make_unique<TXvfbDisplayScope>(*server);
    // The software renderer: no GL driver loaded (and unloaded) in the test.
    renderer = std::make_unique<CScopedEnv>("SDL_RENDER_DRIVER", "software");
    app = std::make_unique<COSAppScope>("zvgame");
  }
  void TearDown() override {
    app.reset();
    renderer.reset();
    xdisplay.reset();
    root.reset();
    CurrentFolderTest::TearDown();
  }

  // The scene for so many frames, its picture saved under the name.
  static TErrorId RunScene(u32 frames, const char* screenshot) {
    TMapSceneOptions options;
    options.frames = frames;
    options.screenshot = screenshot;
#if defined(__SANITIZE_ADDRESS__)
    // The X libraries that SDL loads for the window keep a few blocks after
    // they are unloaded; what the scene itself allocates is freed before the
    // window and checked by the other tests.
    __lsan::ScopedDisabler outsideLibraries;
#endif
    return RunMapScene(options);
  }

  static inline CXvfbServer* server = nullptr;
  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<TXvfbDisplayScope> xdisplay;
  std::unique_ptr<CScopedEnv> renderer;
  std::unique_ptr<COSAppScope> app;
};

TEST_F(MapSceneXvfbTest, TheSampleMapFillsTheWindow) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  const char* screenshot = "game_shell_map_screenshot.bmp";
  ASSERT_EQ(RunScene(40, screenshot), nullptr);

  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> shot = LoadBmp(screenshot, &err);
  ASSERT_NE(shot, nullptr) << err;
  EXPECT_EQ(shot->GetWidth(), 1024);
  EXPECT_EQ(shot->GetHeight(), 768);
  // Terrain everywhere (no black), with its relief and the objects on it.
  std::set<u32> colours;
  i32 black = 0;
  for (i32 y = 0; y < shot->GetHeight(); ++y) {
    for (i32 x = 0; x < shot->GetWidth(); ++x) {
      const u32 p = shot->GetPixel(x, y);
      colours.insert(p);
      black += p == 0;
    }
  }
  EXPECT_GT(colours.size(), 8u);
  EXPECT_LT(black, 1024 * 768 / 100);
  std::error_code ec;
  std::filesystem::copy_file(screenshot, BinaryDir() + "/game_shell_map_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

TEST_F(MapSceneXvfbTest, TheMinimapShowsTheMapInItsFrame) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  const char* screenshot = "game_shell_minimap_screenshot.bmp";
  ASSERT_EQ(RunScene(30, screenshot), nullptr);
  EXPECT_FALSE(g_MiniMap);
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> shot = LoadBmp(screenshot, &err);
  ASSERT_NE(shot, nullptr) << err;
  // The minimap kept its window rect: its picture at (8, 27) inside holds
  // terrain (few black unit dots) and the white frame of the view (a
  // 1024-unit square).
  const TWinRect frame = g_MiniMapRect;
  EXPECT_EQ(frame.right - frame.left, 272);
  std::set<u32> colours;
  i32 black = 0, white = 0;
  for (i32 y = frame.top + 27; y < frame.top + 27 + 256; ++y) {
    for (i32 x = frame.left + 8; x < frame.left + 8 + 256; ++x) {
      const u32 p = shot->GetPixel(x, y) & 0xFFFFFF;
      colours.insert(p);
      black += p == 0;
      white += p == 0xFFFFFF || (shot->GetType() == PIXEL_555 && p == 0x7FFF);
    }
  }
  EXPECT_GT(colours.size(), 4u);
  EXPECT_LT(black, 256 * 256 / 100);
  EXPECT_GT(white, 40);
  std::error_code ec;
  std::filesystem::copy_file(screenshot, BinaryDir() + "/game_shell_minimap_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

TEST_F(MapSceneXvfbTest, AMissingMapFolderIsReported) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.map = "maps/none";
  options.frames = 2;
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  EXPECT_NE(RunMapScene(options), nullptr);
}

}  // namespace
