// The pause switch and its dialog on a headless desktop, the shipped
// "menuini/Paused.ini", and the band behind the help text.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/game/modes/FrameFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIControl.h"

namespace {

namespace fs = std::filesystem;

using PauseTest = FrameTest;

// Windows on the desktop until it holds count of them.
std::vector<std::unique_ptr<CWindow>> FillDesktop(CDesktop& desktop, u32 count) {
  // The caller owns the returned windows and must keep the vector for as long as the count has to
  // hold.
  std::vector<std::unique_ptr<CWindow>> made;
  u32 have = 0;
  for (CWindow* w = desktop.GetFirstChild(); w; w = w->GetNextSibling()) ++have;
  // Rectangle edges are inclusive, so 0 to 9 makes a window of 10 by 10.
  const TWinRect small{0, 0, 9, 9};
  // If the desktop already holds more windows than asked for, the loop below adds none, and the
  // row would test another count than it names.
  EXPECT_LE(have, count) << "the game alone has more windows";
  for (; have < count; ++have) made.emplace_back(MakeWindow<CWindow>(&desktop, &small, 0));
  return made;
}

TEST_F(PauseTest, SetPausedOpensAndClosesTheDialogOnlyOnAChange) {
  enum Dialog { NONE, OPEN };
  struct Case {
    const char* name;
    i32 gameOver;
    i32 playdemo;
    i32 pausedBefore;
    Dialog dialogBefore;
    u32 windowsBefore;  // 0: as the game left the desktop
    int flag;
    int wantResult;
    i32 wantPaused;
    Dialog wantDialog;
    bool sameDialog;
  };
  // The result is not the paused state: with seven windows SetPaused returns 0 although the game
  // is now paused, and a refused resume returns 0 while the game stays paused. gameOver 1 refuses
  // a change both ways; playdemo 1 lets the pause through again. The limit for the dialog lies
  // between six and seven windows already on the desktop.
  const Case cases[] = {
      {"pause", 0, 0, 0, NONE, 0, 1, 1, 1, OPEN, false},
      {"resume", 0, 0, 1, OPEN, 0, 0, 0, 0, NONE, false},
      {"pause while paused keeps the dialog", 0, 0, 1, OPEN, 0, 1, 1, 1, OPEN, true},
      {"pause while paused opens none", 0, 0, 1, NONE, 0, 1, 1, 1, NONE, false},
      {"resume while running closes none", 0, 0, 0, OPEN, 0, 0, 0, 0, OPEN, true},
      {"decided: refused", 1, 0, 0, NONE, 0, 1, 0, 0, NONE, false},
      {"decided, resume refused too", 1, 0, 1, OPEN, 0, 0, 0, 1, OPEN, true},
      {"decided during a replay", 1, 1, 0, NONE, 0, 1, 1, 1, OPEN, false},
      {"six windows: the dialog opens", 0, 0, 0, NONE, 6, 1, 1, 1, OPEN, false},
      {"seven windows: time pauses, no dialog", 0, 0, 0, NONE, 7, 1, 0, 1, NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = c.playdemo;
    g_GameSettings = std::move(settings);
    auto game = StartGame();
    std::vector<std::unique_ptr<CWindow>> windows;
    if (c.windowsBefore) windows = FillDesktop(*desk->desktop, c.windowsBefore);
    // The dialog is opened directly and not through SetPaused, so that a row can combine a dialog
    // with a running game, or a paused game with no dialog.
    if (c.dialogBefore == OPEN) {
      ASSERT_TRUE(game->ShowPauseMenu());
    }
    CVXPauseMenu* before = g_PauseMenu;
    // Written straight into the fields after the dialog is up, so this is the state SetPaused
    // finds, whatever the steps above left there.
    game->gameTime.paused = c.pausedBefore;
    game->gameOver = c.gameOver;
    EXPECT_EQ(game->SetPaused(c.flag), c.wantResult);
    EXPECT_EQ(game->IsPaused(), c.wantPaused);
    EXPECT_EQ(game->IsPauseMenuShown(), c.wantDialog == OPEN ? 1 : 0);
    // Comparing the pointer tells a dialog that was left alone from one closed and opened anew,
    // which IsPauseMenuShown would report alike.
    if (c.sameDialog) {
      EXPECT_EQ(g_PauseMenu, before);
    }
    // The dialog and the filler windows go while their desktop and the game still exist; the
    // settings are dropped last, so no row inherits the playdemo of the one before.
    ClosePauseMenuDialog();
    windows.clear();
    game->gameOver = 0;
    ASSERT_EQ(game->Close(), nullptr);
    g_GameSettings.reset();
  }
}

// The shipped dialog over the shipped controls: 360 x 150, centred; its
// resume button resumes the game on the next frame, which closes it.
class ShippedPauseTest : public PauseTest {
 public:
  void SetUp() override {
    PauseTest::SetUp();
    old = fs::current_path();
    // The copies below use relative targets, and the dialog finds its files from the current
    // folder, so the change of folder has to come first.
    fs::current_path(dir.Path());
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive);
    // A recursive copy creates the last folder of its target but not the parents, so "data" must
    // exist before "data/ui" and "data/fonts" are copied.
    fs::create_directories("data");
    fs::copy(data + "/data/ui", "data/ui", fs::copy_options::recursive);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts", fs::copy_options::recursive);
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the dialog goes before the caches, and the old folder is restored
    // before the member dir is destroyed.
    ClosePauseMenuDialog();
    cache.reset();
    DestroyTextShadeCache();
    fs::current_path(old);
    PauseTest::TearDown();
  }

  TempDir dir;
  fs::path old;
  std::unique_ptr<TResourceCacheScope> cache;
};

TEST_F(ShippedPauseTest, TheResumeButtonResumes) {
  auto game = StartGame();
  game->Pause(0);
  ASSERT_NE(g_PauseMenu, nullptr);
  TWinRect own;
  g_PauseMenu->GetRect(&own);
  // The right and bottom edges belong to the dialog, hence the + 1.
  EXPECT_EQ(own.right - own.left + 1, 360);
  EXPECT_EQ(own.bottom - own.top + 1, 150);
  // Both centres are rounded down separately: the dialog spans 359 pixels between its edges, so it
  // starts 179 left of the desktop's middle column, and likewise 74 above the middle row.
  EXPECT_EQ(own.left, (DESKTOP_WIDTH - 1) / 2 - 359 / 2);
  EXPECT_EQ(own.top, (DESKTOP_HEIGHT - 1) / 2 - 149 / 2);

  // Its controls came along to the centre: each lies inside it.
  for (CWindow* control = g_PauseMenu->GetFirstChild(); control; control = control->GetNextSibling()) {
    TWinRect r;
    control->GetRect(&r);
    EXPECT_TRUE(r.left >= own.left && r.right <= own.right && r.top >= own.top && r.bottom <= own.bottom)
        << control->GetClassId() << " at " << r.left << "," << r.top << " outside the dialog";
  }

  auto* resume = ObjectCast<CUIButton>(g_PauseMenu->FindChild(PAUSE_MENU_RESUME));
  ASSERT_NE(resume, nullptr) << "the dialog has no resume button";
  resume->Click();
  // Delivering the click does not resume the game yet; the game is still paused here and takes the
  // request up in the frame that follows.
  desk->app.PumpMessages();
  EXPECT_EQ(game->IsPaused(), 1);
  RunFrames(*game, 1, 10);
  EXPECT_EQ(game->IsPaused(), 0);
  EXPECT_EQ(g_PauseMenu, nullptr);
  ASSERT_EQ(game->Close(), nullptr);
}

// The band behind the help text: half brightness under it; none with
// "DarkRect" 0, and then hiding and drawing it do nothing. A band without
// its height stops the start.
TEST_F(PauseTest, TheDarkBand) {
  struct Case {
    const char* name;
    i32 darkRect;
    bool haveHeight;
    TErrorId wantStart;
    bool darkens;
  };
  const Case cases[] = {
      {"band", 1, true, nullptr, true},
      {"no band", 0, true, nullptr, false},
      {"no band, no height", 0, false, nullptr, false},
      {"band without its height", 1, false, ERR_NOTFOUND, false},
  };
  constexpr i32 HEIGHT = 20;
  // The map view is the desktop less 80 at the top and 54 at the bottom; the
  // band ends 80 above its bottom (view coordinates).
  constexpr i32 VIEW_BOTTOM = DESKTOP_HEIGHT - 1 - 54 - 80;
  // In desktop terms: VIEW_BOTTOM is DESKTOP_HEIGHT - 135, since view rows count from 80 below the
  // top, and the band ends at DESKTOP_HEIGHT - 215.
  constexpr i32 BAND_BOTTOM = VIEW_BOTTOM - 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the game, which keeps a pointer to it, so that it is destroyed after the
    // game.
    CHashIni ini(8, 8);
    ASSERT_EQ(ini.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
    ASSERT_EQ(ini.SetInt("HelpText", "x", 10), nullptr);
    ASSERT_EQ(ini.SetInt("HelpText", "y", -30), nullptr);
    ASSERT_EQ(ini.SetInt("HelpText", "DarkRect", c.darkRect), nullptr);
    if (c.haveHeight) {
      ASSERT_EQ(ini.SetInt("HelpText", "DarkH", HEIGHT), nullptr);
    }
    auto game = MakeGame();
    game->constants = &ini;
    TVXGameSingleSettings settings = Settings();
    // A row whose start fails still runs the drawing below: the band must then leave the bitmap
    // white, and Close must still succeed.
    ASSERT_EQ(game->Init(settings), c.wantStart);
    auto bitmap = render_test::MakeBitmap(DESKTOP_WIDTH, DESKTOP_HEIGHT, PIXEL_555);
    CMemoryDC dc(bitmap.get());
    dc.FillRect({0, 0, DESKTOP_WIDTH - 1, DESKTOP_HEIGHT - 1}, 0x7FFF);
    // Hidden and shown again, the band has to be drawn as if nothing had happened.
    game->HideDarkRect(1);
    game->HideDarkRect(0);
    game->DrawDarkRect(dc, TPoint{5, 7});
    // White in 555 is 31 in each channel; halved and rounded down that is 15, and 15 << 10 | 15 <<
    // 5 | 15 is 0x3DEF.
    const u32 inside = c.darkens ? 0x3DEFu : 0x7FFFu;
    // The origin (5, 7) shifts the band. This is its lower left corner; the next check takes its
    // top row at the last column of the bitmap, 5 + DESKTOP_WIDTH - 6.
    EXPECT_EQ(bitmap->GetPixel(5, 7 + BAND_BOTTOM), inside);
    EXPECT_EQ(bitmap->GetPixel(5 + DESKTOP_WIDTH - 6, 7 + BAND_BOTTOM - HEIGHT + 1), inside);
    // One pixel to the left, one below and one above the band stay white, which pins its edges and
    // its height of 20 exactly.
    EXPECT_EQ(bitmap->GetPixel(4, 7 + BAND_BOTTOM), 0x7FFFu);
    EXPECT_EQ(bitmap->GetPixel(5, 7 + BAND_BOTTOM + 1), 0x7FFFu);
    EXPECT_EQ(bitmap->GetPixel(5, 7 + BAND_BOTTOM - HEIGHT), 0x7FFFu);
    ASSERT_EQ(game->Close(), nullptr);
  }
}

}  // namespace
