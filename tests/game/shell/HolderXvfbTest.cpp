// The info bar's holder panel on a real X display, in the program's own run
// of the sample game and driven by SDL events only: a hero of the local
// player with an army of two classes is clicked on the map, the holder shows
// the army's two groups, a click on the first group makes its units the
// selection. The window's picture of each step is kept as
// "<build>/tests/screens/holder_<step>.bmp".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// RunViewSteps gets this plus SAMPLE_INTRO_PASSES, so a long intro does not eat into the passes
// meant for the clicks.
constexpr u32 HOLDER_RUN_PASS_LIMIT = 1500;
constexpr u32 HOLDER_PASS_REST_MS = 10;

class HolderXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"holder_"};
  // As a fixture member this is built before the test body and destroyed after it, so it spans the
  // services, the view and the game started there.
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// Looks only at the bar's direct children and returns the first that casts to the holder class.
// Null means no input, no bar or no holder, so the steps can call it on every pass and simply try
// again.
CVXUIHolder* InfoBarHolder(CVXUserInput* input) {
  CVXInterfaceWnd* bar = input ? input->GetInfoBar() : nullptr;
  for (CWindow* child = bar ? bar->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (auto* holder = ObjectCast<CVXUIHolder>(child)) return holder;
  }
  return nullptr;
}

// Sorts its own copy, so two selections compare equal whatever their order, while a missing or
// extra unit still makes them differ.
std::vector<THandle> SortedHolderHandles(std::vector<THandle> handles) {
  std::sort(handles.begin(), handles.end());
  return handles;
}

TEST_F(HolderXvfbTest, AHerosGroupIsPickedBySdlClicks) {
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer ignores what this thread allocates while the object lives, so it has to come
  // before everything else in the test.
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // Destruction runs in reverse: the view goes first, then the services, then the cache.
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  // The steps capture these locals by reference. The second step fills hero, firstGroup and input
  // for the later ones, and wait counts passes within a step.
  u32 wait = 0;
  THandle hero = HANDLE_NONE;
  std::vector<THandle> firstGroup;
  CVXUserInput* input = nullptr;
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts; a hero with two slingers and an axeman stands on open ground", 60,
       [&] {
         input = view.UserInput();
         const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
         if (!local || !g_Game->GetGameTimeNow() || !input || !input->GetInfoBar()) return false;
         std::vector<THandle> army;
         CVXHero* leader = MakeLocalHeroWithArmy(&army);
         if (!leader || army.size() != 3) return false;
         hero = leader->handle;
         // The size check above makes both indexes valid. The last step expects exactly these two
         // units to be selected.
         firstGroup = {army[0], army[1]};
         return true;
       }},
      {"a click on the map selects the hero", 80,
       [&] {
         // Nine passes go by without a click, then one is sent on passes 10, 20, 30 and so on
         // until the hero alone is selected. The point is worked out anew for each click.
         if (++wait < 10) return false;
         if (wait % 10 == 0) {
           const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(hero)->GetPos());
           ClickProgramAt(at.x, at.y);
         }
         return input->GetSelection().GetHandles() == std::vector<THandle>{hero};
       }},
      {"the holder shows the army's two groups", 40,
       [&] {
         CVXUIHolder* holder = InfoBarHolder(input);
         // The count comes last in the condition, so only passes that show two groups add to it;
         // the tenth such pass goes on to the checks and the click.
         if (!holder || holder->GetCount() != 2 || ++wait < 10) return false;
         EXPECT_EQ(holder->EntryAt(0).number, 2);
         EXPECT_EQ(holder->EntryAt(1).number, 1);
         Screenshot("1_groups");
         TWinRect r;
         holder->GetRect(&r);
         // Aims at the middle of the first icon: with an icon 40 wide, x is the holder's left edge
         // plus 20. The step then ends, so this click is sent once.
         ClickProgramAt(r.left + holder->iconWidth / 2, r.top + holder->iconY + holder->iconHeight / 2);
         return true;
       }},
      {"the click picks the first group; two of one class show no groups", 40,
       [&] {
         if (SortedHolderHandles(input->GetSelection().GetHandles()) != SortedHolderHandles(firstGroup)) return false;
         CVXUIHolder* holder = InfoBarHolder(input);
         if (!holder || holder->GetCount() != 0) return false;
         if (++wait < 10) return false;
         Screenshot("2_picked");
         return true;
       }},
  };

  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, HOLDER_RUN_PASS_LIMIT + SAMPLE_INTRO_PASSES, HOLDER_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [&] { return "the input's selection " + std::to_string(input ? input->GetSelection().Count() : 0); }, reached);
  // Ends the game while the view and services still exist, and before the checks, so it happens
  // whether or not the script finished.
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
