// The main loop on a real X display, as the program runs it: the game of
// "data/settings.xml" inside the game view, the developer's keys pressed as
// SDL events: F5 saves the quick save (with its thumbnail), F9 loads it into
// a new game that plays on. The window's picture is kept in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/GameRequests.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellWindow.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The errors the loop would show in a message box, kept for the checks.
class CShownErrors final : public IVXGameParts {
 public:
  void ShowGameError(const char* text) override { shown += std::string(text) + "\n"; }
  std::string shown;
};

class MainLoopXvfbTest : public SampleGameXvfbFixture {
 protected:
  static void PressKey(SDL_Keycode key, SDL_Scancode scancode) {
    std::uintptr_t handle = 0;
    (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
    const u32 id = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
    PushKey(id, key, scancode, 0, true);
    PushKey(id, key, scancode, 0, false);
  }
};

TEST_F(MainLoopXvfbTest, TheQuickSaveAndLoadKeysGoThroughTheLoop) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  ASSERT_EQ(g_MessageHeap->AddFilter(&ShellMessageFilter, 0), nullptr);
  {
    const TServiceRegistration<IVXGameShell> shellForGame(g_GameShell, ShellForGame());
    CShownErrors errors;
    const TServiceRegistration<IVXGameParts> errorsRegistration(g_GameParts, errors);
    CMainLoopServices services({});
    CGameView view({});
    // A failed check leaves no game behind the view and the services.
    struct TEndGame {
      ~TEndGame() { EndMainLoopGame(); }
    } endGame;
    std::unique_ptr<TVXBasicGameSettings> settings;
    ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", settings), nullptr);
    ASSERT_NE(settings, nullptr);
    g_GameSettings = std::move(settings);
    // The game's clock at each key, and where it stood once the load went
    // back in time (a load is seen by its clock: the heap may well put the
    // loaded game where the one it replaces stood).
    const auto ticks = [] { return g_Game ? g_Game->gameTime.tickCount : 0u; };
    u32 ticksAtSave = 0;
    u32 ticksAtLoad = 0;
    u32 ticksSeen = 0;
    std::optional<u32> wentBackTo;
    bool savedSeen = false;
    u32 ticksLoaded = 0;
    u32 ticksEnd = 0;
    u32 pass = 0;
    TMainLoopRun run;
    run.frames = 260;
    run.pump = [&] {
      const i32 alive = g_OSApp->PumpMessages();
      TimerSleep(5);
      ++pass;
      // The keys come within the sample's intro: without its visit counter
      // (taken before the first tick) it does not start.
      if (g_Game && g_Environment && !g_Game->gameTime.tickCount) g_Environment->WriteString("/sample/visits", "");
      if (g_Game) {
        if (pass > 120 && !wentBackTo && ticks() < ticksSeen) wentBackTo = ticks();
        ticksSeen = ticks();
      }
      if (pass == 40) {
        ticksAtSave = ticks();
        PressKey(SDLK_F5, SDL_SCANCODE_F5);
      }
      if (pass > 40 && !savedSeen && std::filesystem::exists("quick.svg")) savedSeen = true;
      if (pass == 120) {
        ticksAtLoad = ticks();
        PressKey(SDLK_F9, SDL_SCANCODE_F9);
      }
      if (pass == 140) ticksLoaded = ticks();
      if (pass == 259 && g_Game) ticksEnd = g_Game->gameTime.tickCount;
      return alive;
    };
    run.afterFrame = [&view] { view.Frame(); };
    run.beforeClose = [] {
      EXPECT_EQ(SaveBmp("game_shell_mainloop_screenshot.bmp", g_OSWindow->GetSurface()), nullptr);
    };
    ASSERT_EQ(StartGameFromSettings(), nullptr);
    ASSERT_EQ(RunMainLoop(run), nullptr);
    EXPECT_EQ(errors.shown, "");
    EXPECT_TRUE(savedSeen) << "F5 made no quick save";
    EXPECT_TRUE(std::filesystem::exists("quick.svg.bmp")) << "no thumbnail beside the save";
    // F9 put back the game F5 saved: its clock went back from where it
    // stood at F9 to a tick not before the one F5 was pressed at.
    ASSERT_GT(ticksAtLoad, ticksAtSave) << "the game did not play on between the keys";
    ASSERT_TRUE(wentBackTo.has_value()) << "F9 loaded no game: the clock never went back from " << ticksAtLoad;
    EXPECT_GE(*wentBackTo, ticksAtSave);
    EXPECT_LT(*wentBackTo, ticksAtLoad);
    EXPECT_GT(ticksEnd, ticksLoaded) << "the loaded game did not play on";
  }
  ASSERT_EQ(g_MessageHeap->RemoveFilter(&ShellMessageFilter), nullptr);
  std::error_code ec;
  std::filesystem::copy_file("game_shell_mainloop_screenshot.bmp", BinaryDir() + "/game_shell_mainloop_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
  std::unique_ptr<CBitmap> thumbnail = LoadBmp("quick.svg.bmp");
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->GetWidth(), 200);
  EXPECT_EQ(thumbnail->GetHeight(), 150);
}

}  // namespace
