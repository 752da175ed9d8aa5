#include "game/ui/SampleScene.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CWin32Window.h"
#include "tests/support/BuildPaths.h"

namespace {

// The scene runs headless (offscreen video) over a pack holding the sample
// images, and its last picture is read back from the saved screenshot.
class SampleSceneTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // The EGL-backed framebuffer of the offscreen driver leaks inside the GL
    // libraries; the plain one does not.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    InstallCompressedFileHook();
  }
  void TearDown() override {
    RemoveCompressedFileHook();
    CurrentFolderTest::TearDown();
  }
};

TEST_F(SampleSceneTest, DrawsTheGroundTilesAndTheGalleryFromThePackedImages) {
  std::filesystem::create_directory("Packs");
  ASSERT_EQ(PackCreate("Packs/data.pak", (SourceDir() + "/content/packs/data").c_str(), EPackCompression::LZIS), nullptr);
  CVXRootFileSystem root;
  ASSERT_EQ(root.MountPacks("zvgame", nullptr), nullptr);

  COSAppScope osApp("zvgame");
  ASSERT_EQ(osApp.GetError(), nullptr);
  // The gallery's dialog takes its pictures from the resource cache, as the
  // program makes it at start-up.
  TResourceCacheScope cache;
  TSampleSceneOptions options;
  options.app = g_OSApp;
  options.window = g_OSWindow;
  options.frames = 3;
  options.screenshot = "shot.bmp";
  ASSERT_EQ(RunSampleScene(options), nullptr);
  // The program icon came out of the pack.
  EXPECT_TRUE(g_OSWindow->HasIcon());

  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> shot = LoadBmp("shot.bmp", &err);
  ASSERT_NE(shot, nullptr) << err;
  std::unique_ptr<CBitmap> tile = LoadBmp("data/ui/tile.bmp", &err);
  ASSERT_NE(tile, nullptr) << err;
  EXPECT_EQ(shot->GetWidth(), 1024);
  EXPECT_EQ(shot->GetHeight(), 768);

  // The ground repeats the tile from the top-left corner: compare a tile's
  // worth of pixels in an uncovered spot (x 0..63, y 640..703) with the tile
  // converted to 5-5-5.
  int wrong = 0;
  for (i16 y = 0; y < 64; ++y) {
    for (i16 x = 0; x < 64; ++x) {
      // A 24-bit pixel is stored blue, green, red.
      u32 bgr = tile->GetPixel(x, y);
      u32 want = Pixel555(static_cast<u8>(bgr >> 16), static_cast<u8>(bgr >> 8), static_cast<u8>(bgr));
      wrong += shot->GetPixel(x, static_cast<i16>(640 + y)) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The gallery's dialog (from 96, 4) is the first picture of panel.bmp,
  // its centre piece starting 16 pixels in.
  std::unique_ptr<CBitmap> panel = LoadBmp("data/ui/controls/panel.bmp", &err);
  ASSERT_NE(panel, nullptr) << err;
  EXPECT_EQ(shot->GetPixel(96, 4), panel->GetPixel(0, 0));
  EXPECT_EQ(shot->GetPixel(96 + 16, 4 + 16), panel->GetPixel(16, 16));

  // A picture that cannot be written is the screenshot's failure, not the
  // scene's, when the caller asks for it apart.
  TErrorId shotError = nullptr;
  options.screenshot = "no/such/folder/shot.bmp";
  options.screenshotError = &shotError;
  EXPECT_EQ(RunSampleScene(options), nullptr);
  EXPECT_NE(shotError, nullptr);
  options.screenshotError = nullptr;
  EXPECT_EQ(RunSampleScene(options), shotError);
}

}  // namespace
