// The game screen's bars on a real X display, in the program's own run of the
// sample game and driven by SDL events only: the empty bar while nothing is
// selected (its quick save writes the save), a unit's command buttons, a
// command waiting for its target with the cancel button alone, the cancel,
// and a command without a target sent to the game. The window's picture of
// every step is kept as "<build>/tests/screens/bars_<step>.bmp".

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/modes/GameFolder.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Bounds the whole run, so that a step that never comes true cannot keep it going. At 10 ms of
// rest a pass, 1500 passes rest for 15 seconds in all.
constexpr u32 BARS_RUN_PASS_LIMIT = 1500;
constexpr u32 BARS_PASS_REST_MS = 10;

class BarsXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"bars_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// Looks through the direct children only and returns the first with this id. A null parent gives
// null, as does an id that no child has.
CWindow* ChildWithId(CWindow* parent, u32 id) {
  for (CWindow* child = parent ? parent->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (child->GetId() == id) return child;
  }
  return nullptr;
}

// Plays a list of steps, each with a name, a number of passes and a function that is asked again
// on later passes until it returns true. The steps build on each other through the captured
// variables: the unit's handle, the path of the quick save and the user input are set by one step
// and used by later ones, so their order matters.
TEST_F(BarsXvfbTest, TheBarsAnswerSdlClicks) {
#if defined(__SANITIZE_ADDRESS__)
  // While this object lives, the leak checker ignores what this thread allocates.
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  THandle handle = HANDLE_NONE;
  // Counts the passes within one step; the callback given to PlayViewSteps sets it back to 0.
  // Steps use it to let some passes go by, or to act on their first pass only.
  u32 wait = 0;
  std::string quickSave;
  CVXUserInput* input = nullptr;
  // Asked anew each time, because `input` stays null until the second step has set it.
  const auto bar = [&] { return input ? input->GetCmdBar() : nullptr; };
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts with the bars", 60,
       [&] {
         input = view.UserInput();
         if (!g_Game || !g_Game->GetGameTimeNow() || !input || !bar() || !input->GetEmptyBar()) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         handle = own->handle;
         return true;
       }},
      {"nothing selected: the empty bar shows", 40,
       [&] {
         // Nineteen passes go by and the twentieth does the work, well within the 40 this step
         // has.
         if (++wait < 20) return false;
         EXPECT_TRUE(input->GetEmptyBar()->HasStyle(WS_VISIBLE));
         EXPECT_TRUE(input->GetInfoBar()->HasStyle(WS_VISIBLE));
         Screenshot("1_empty");
         quickSave = CVXUIEmptySelectionMenu::GetQuickSavePath();
         // A save left by an earlier run would satisfy the next step at once, so it has to go
         // before the click.
         std::filesystem::remove(quickSave);
         return ClickProgramControl(ChildWithId(input->GetEmptyBar(), EMPTYBAR_QUICK_SAVE));
       }},
      {"the empty bar's quick save writes the save", 100,
       [&] { return std::filesystem::exists(quickSave); }},
      {"a click on the unit shows its commands", 30,
       [&] {
         // The click is sent on the first pass only; the later passes just wait for the "move"
         // button to appear.
         if (!wait++) {
           const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(handle)->GetPos());
           ClickProgramAt(at.x, at.y);
         }
         if (!CommandButton(bar(), "move")) return false;
         EXPECT_FALSE(input->GetEmptyBar()->HasStyle(WS_VISIBLE));
         return true;
       }},
      {"the buttons are drawn", 20,
       [&] {
         if (++wait < 10) return false;
         Screenshot("2_commands");
         return ClickProgramControl(CommandButton(bar(), "move"));
       }},
      {"move waits for its target with the cancel button alone", 30,
       [&] {
         // While a command waits for its target the bar has no command buttons at all, and the
         // cancel button is not counted among them.
         if (!input->HasPendingCmd() || bar()->GetButtonCount() != 0) return false;
         return bar()->GetCancelButton()->HasStyle(WS_VISIBLE) != 0;
       }},
      {"the cancel button is drawn", 20,
       [&] {
         if (++wait < 10) return false;
         Screenshot("3_cancel");
         return ClickProgramControl(bar()->GetCancelButton());
       }},
      {"the cancel calls the command off", 30,
       [&] { return !input->HasPendingCmd() && CommandButton(bar(), "stop") != nullptr; }},
      {"stop goes to the game", 30,
       [&] {
         if (!wait++) {
           EXPECT_TRUE(ClickProgramControl(CommandButton(bar(), "stop")));
         }
         const CVXPlayer* local = g_Game->GetLocalPlayer();
         // The local player's selection must hold the clicked unit and nothing else, or the step
         // goes on waiting.
         if (!local || local->selection.GetHandles() != std::vector<THandle>{handle}) return false;
         Screenshot("4_sent");
         return true;
       }},
  };

  PlayViewSteps(view, steps, BARS_RUN_PASS_LIMIT, BARS_PASS_REST_MS, screenshots, [&] { wait = 0; });
}

}  // namespace
