// The start screen on a real X display: the shipped splash picture (8-bit)
// shows on the 16-bit screen of 640 x 480 until a key, and the display then
// goes to the chosen size; the shipped sequence files. The screen as X shows it
// while the splash is up is kept in the build folder (zvgame_splash.bmp).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CIntroWindow.h"
#include "game/ui/CGameDesktop.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellWindow.h"
#include "game/shell/StartUp.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CMessageHeap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the test saw while the splash was up.
struct TSplashCapture {
  std::string display;
  bool taken = false;
  u32 polls = 0;
  // The delays of the advance messages delivered after the key: 0 for the
  // key's own, the picture's time for its timer.
  std::vector<u32> advanceDelays;
  std::unique_ptr<CBitmap> surface;
  TXwdImage screen;
  bool screenRead = false;
  // Where the window lies on the X screen.
  SDL_Rect window{};
};
TSplashCapture* g_Capture = nullptr;

// On the intro window's third poll (the X server has shown the window by
// then): the back buffer and the X screen are kept, then Enter is pressed and
// released; the advance messages after it are noted.
i32 CaptureSplash(TMessage* msg, i32*) {
  if (g_Capture && g_Capture->taken && msg->id == INTRO_MSG_ADVANCE) {
    g_Capture->advanceDelays.push_back(msg->dueTime - msg->postTime);
  }
  if (!g_Capture || g_Capture->taken || msg->id != INTRO_MSG_POLL || !g_OSWindow) return 1;
  if (++g_Capture->polls < 3) return 1;
  g_Capture->taken = true;
  if (const CBitmap* surface = g_OSWindow->GetSurface()) g_Capture->surface = std::make_unique<CBitmap>(*surface);
  const std::string dump = "splash.xwd";
  const std::string command = "xwd -root -silent -display " + g_Capture->display + " -out " + dump;
  g_Capture->screenRead = std::system(command.c_str()) == 0 && g_Capture->screen.Load(dump);
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  auto* sdlWindow = reinterpret_cast<SDL_Window*>(handle);
  SDL_GetWindowPosition(sdlWindow, &g_Capture->window.x, &g_Capture->window.y);
  SDL_GetWindowSize(sdlWindow, &g_Capture->window.w, &g_Capture->window.h);
  const u32 id = SDL_GetWindowID(sdlWindow);
  PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
  PushKey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
  return 1;
}

using StartUpPacksTest = FileSystemTest;

class StartUpXvfbTest : public TXvfbTest<CurrentFolderTest> {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    std::filesystem::create_directories("Packs");
    std::filesystem::create_directories("Local");
    ASSERT_EQ(PackCreate("Packs/data.pak", (SourceDir() + "/content/packs/data").c_str(), EPackCompression::NONE),
              nullptr);
    ASSERT_EQ(PackCreate("Local/English.pak", (SourceDir() + "/content/local/English").c_str(),
                         EPackCompression::NONE),
              nullptr);
    // The shipped picture, shown until a key: a timer could end it while the
    // screen is dumped on a busy machine.
    dir.Write("CurrentLang/splash.ini", "[start]\nlast=0\nbasepath=data/splash/\n0=image,click,start.bmp\n");
    root = std::make_unique<CVXRootFileSystem>();
    ASSERT_EQ(root->MountPacks("zvgame", "English"), nullptr);
    renderer = std::make_unique<CScopedEnv>("SDL_RENDER_DRIVER", "software");
    app = std::make_unique<COSAppScope>("zvgame");
    if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
    modes = std::make_unique<COSAppDisplayModes>(g_OSApp);
    g_DesktopMode = modes->GetCurrent();
    desktop.reset(MakeWindow<CGameDesktop>(g_OSWindow));
    g_Desktop = desktop.get();
    ASSERT_EQ(g_MessageHeap->AddFilter(&CaptureSplash, 0), nullptr);
  }
  void TearDown() override {
    g_Capture = nullptr;
    if (g_MessageHeap) (void)g_MessageHeap->RemoveFilter(&CaptureSplash);
    g_Desktop = nullptr;
    desktop.reset();
    modes.reset();
    app.reset();
    renderer.reset();
    root.reset();
    TXvfbTest<CurrentFolderTest>::TearDown();
  }

  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<CScopedEnv> renderer;
  std::unique_ptr<COSAppScope> app;
  std::unique_ptr<COSAppDisplayModes> modes;
  std::unique_ptr<CGameDesktop> desktop;
};

TEST_F(StartUpXvfbTest, TheSplashShowsItsPictureUntilAKeyThenTheChosenSize) {
  TSplashCapture capture;
  capture.display = XvfbDisplay();
  g_Capture = &capture;
  {
#if defined(__SANITIZE_ADDRESS__)
    // The X libraries that SDL loads for the window keep a few blocks.
    __lsan::ScopedDisabler outsideLibraries;
#endif
    SetUpStartScreen(*modes, true, 800, 600);
  }
  ASSERT_TRUE(capture.taken) << "the splash never polled";
  // Enter ended the picture.
  EXPECT_EQ(capture.advanceDelays, std::vector<u32>{0});
  EXPECT_EQ(g_IntroWindow, nullptr);
  // Then the chosen size.
  EXPECT_EQ(g_OSApp->GetScreenWidth(), 800);
  EXPECT_EQ(g_OSApp->GetScreenHeight(), 600);
  EXPECT_EQ(g_ScreenLayout.rect, (TWinRect{0, 0, 799, 599}));

  // The back buffer held the picture at 640 x 480, each pixel its palette
  // colour in 5-5-5.
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> picture = LoadBmp("data/splash/start.bmp", &err);
  ASSERT_NE(picture, nullptr) << err;
  ASSERT_EQ(picture->GetType(), PIXEL_PAL8);
  ASSERT_NE(capture.surface, nullptr);
  ASSERT_EQ(capture.surface->GetWidth(), 640);
  ASSERT_EQ(capture.surface->GetHeight(), 480);
  ASSERT_EQ(capture.surface->GetType(), PIXEL_555);
  CPalette* palette = picture->GetPalette();
  ASSERT_NE(palette, nullptr);
  int wrong = 0;
  for (i32 y = 0; y < 480; ++y) {
    for (i32 x = 0; x < 640; ++x) {
      u32 entry = 0;
      (void)palette->GetEntry(picture->GetPixel(x, y), &entry);
      const u16 want = Pixel555(static_cast<u8>(entry >> 16), static_cast<u8>(entry >> 8), static_cast<u8>(entry));
      wrong += capture.surface->GetPixel(x, y) != want;
    }
  }
  EXPECT_EQ(wrong, 0);

  // X showed the picture over the window, scaled to its size (the whole
  // screen where a window manager makes it full-screen): each pixel there is
  // one of the picture's pixels next to where it maps.
  if (!capture.screenRead) GTEST_SKIP() << "xwd could not dump the Xvfb screen";
  ASSERT_EQ(capture.screen.width, 1024u);
  ASSERT_EQ(capture.screen.height, 768u);
  const SDL_Rect& w = capture.window;
  ASSERT_GE(w.w, 640);
  ASSERT_GE(w.h, 480);
  int far = 0;
  int seen = 0;
  for (i32 sy = w.y + 1; sy < w.y + w.h - 1 && sy < 768; sy += 7) {
    for (i32 sx = w.x + 1; sx < w.x + w.w - 1 && sx < 1024; sx += 7) {
      const u16 shown = capture.screen.Pixel555At(static_cast<u32>(sx), static_cast<u32>(sy));
      const i32 px = (sx - w.x) * 640 / w.w;
      const i32 py = (sy - w.y) * 480 / w.h;
      bool near = false;
      for (i32 dy = -1; dy <= 1 && !near; ++dy) {
        for (i32 dx = -1; dx <= 1 && !near; ++dx) near = capture.surface->GetPixel(px + dx, py + dy) == shown;
      }
      far += !near;
      ++seen;
    }
  }
  EXPECT_GT(seen, 5000);
  EXPECT_EQ(far, 0);
  TSdlSurfacePtr shot(SDL_CreateRGBSurfaceWithFormatFrom(capture.screen.rgb.data(), 1024, 768, 32, 1024 * 4,
                                                         SDL_PIXELFORMAT_RGB888));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(SDL_SaveBMP(shot.get(), (BinaryDir() + "/zvgame_splash.bmp").c_str()), 0);
}

TEST_F(StartUpXvfbTest, WithoutTheSplashTheChosenSizeIsLaidOutOverTheDisplay) {
  TSplashCapture capture;
  g_Capture = &capture;
  SetUpStartScreen(*modes, false, 0, 0);
  EXPECT_FALSE(capture.taken);
  EXPECT_EQ(g_OSApp->GetScreenWidth(), 1024);
  EXPECT_EQ(g_ScreenLayout.rect, (TWinRect{0, 0, 1023, 767}));
}

// Both languages ship the sequence: "start" plays the intro movie, then
// shows a picture; "end" shows one; each picture stays a few seconds, 640 x
// 480 with a palette.
TEST_F(StartUpPacksTest, BothLanguagesShipAShortSplash) {
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load((SourceDir() + "/content/local/" + language + "/CurrentLang/splash.ini").c_str()), nullptr);
    for (const char* part : {"start", "end"}) {
      SCOPED_TRACE(part);
      i32 first = -1, last = -1;
      ASSERT_EQ(ini.GetInt(part, "first", first), nullptr);
      ASSERT_EQ(ini.GetInt(part, "last", last), nullptr);
      const bool start = std::string(part) == "start";
      ASSERT_EQ(last, start ? first + 1 : first);
      const char* base = ini.GetString(part, "basepath");
      ASSERT_NE(base, nullptr);
      if (start) {
        const TIntroEntry movie = ParseIntroEntry(ini.GetString(part, std::to_string(first).c_str()));
        EXPECT_EQ(movie.kind, TIntroEntry::MOVIE);
        EXPECT_EQ(movie.file, "intro.ogv");
      }
      const TIntroEntry entry = ParseIntroEntry(ini.GetString(part, std::to_string(last).c_str()));
      ASSERT_EQ(entry.kind, TIntroEntry::IMAGE);
      EXPECT_GE(entry.milliseconds, 1000u);
      EXPECT_LE(entry.milliseconds, 3000u);
      TErrorId err = nullptr;
      std::unique_ptr<CBitmap> picture =
          LoadBmp((SourceDir() + "/content/packs/data/" + base + entry.file).c_str(), &err);
      ASSERT_NE(picture, nullptr) << err;
      EXPECT_EQ(picture->GetType(), PIXEL_PAL8);
      EXPECT_EQ(picture->GetWidth(), SPLASH_WIDTH);
      EXPECT_EQ(picture->GetHeight(), SPLASH_HEIGHT);
    }
  }
}

TEST(SplashWanted, OnlyWhenEnabledAndNeitherEditorNorMultiplayer) {
  struct Case {
    bool enabled, editor, multiplayer, want;
  };
  const Case cases[] = {{true, false, false, true},
                        {false, false, false, false},
                        {true, true, false, false},
                        {true, false, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SplashWanted(c.enabled, c.editor, c.multiplayer), c.want)
        << c.enabled << c.editor << c.multiplayer;
  }
}

}  // namespace
