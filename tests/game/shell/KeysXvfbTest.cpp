// The map view's keys in the program's own run of the sample game on a real
// X display, driven by SDL key events: Ctrl+1 makes a group and its
// quick-info icon shows it, Escape clears the selection, 1 brings the group
// back, Page Up takes the healthier half of two units, F4 steps the score
// table, Escape cancels, clears and then opens the game menu. Every step's
// picture is kept as "<build>/tests/screens/keys_<step>.bmp".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CWin32Window.h"

namespace {

// Keys and clicks are pushed as SDL events on the first pass of a step, and later passes look at
// the outcome in the input's selection, the player's control group and the game menu. The steps
// build on each other: the group made from unit a is cleared, recalled and then widened by unit b,
// and the selection left by Page Up is what the last step's first Escape clears. SDL's modifier
// state is global and stays as last set, so the steps that hold Ctrl or Shift reset it.
constexpr u32 KEYS_PASS_LIMIT = 1500;
constexpr u32 KEYS_PASS_REST_MS = 10;

// The menu is closed before the base class takes the game down, which also covers a test that
// stopped early. After a full run it is the second call, with the menu already closed.
class KeysXvfbTest : public MainLoopGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }
  void TearDown() override {
    CloseGameMenu();
    MainLoopGameXvfbFixture::TearDown();
  }

  const TWindowScreenshots screenshots{"keys_"};
};

// A key pressed and released with the modifiers held as SDL keeps them.
void Tap(u32 window, SDL_Keycode key, u16 mod) {
  // Code that asks SDL for the modifiers sees them as well as code that reads them from the event.
  // The state remains after the call, so the caller has to clear it.
  SDL_SetModState(static_cast<SDL_Keymod>(mod));
  const SDL_Scancode code = SDL_GetScancodeFromKey(key);
  PushKey(window, key, code, mod, true);
  PushKey(window, key, code, mod, false);
}

void Click(u32 window, TPoint at, u16 mod) {
  // PushButton takes no modifiers, so here they are passed on through SDL's state alone. The
  // motion goes first to bring the pointer to the spot before the press.
  SDL_SetModState(static_cast<SDL_Keymod>(mod));
  PushMotion(window, at.x, at.y);
  PushButton(window, SDL_BUTTON_LEFT, 1, at.x, at.y, true);
  PushButton(window, SDL_BUTTON_LEFT, 1, at.x, at.y, false);
}

TEST_F(KeysXvfbTest, GroupsHalvesAndTheEscapeLadderThroughSdlKeys) {
  // A fatal failure inside StartSampleGame only leaves that function; the macro ends the test too,
  // before gameView is dereferenced.
  ASSERT_NO_FATAL_FAILURE(StartSampleGame());
  CGameView& view = *gameView;
  u32 window = 0, wait = 0;
  THandle a = HANDLE_NONE, b = HANDLE_NONE;
  const auto selected = [&view] { return view.UserInput()->GetSelection().GetHandles(); };
  const auto group1 = [] { return g_Game->GetLocalPlayer()->GetControlGroup(1)->GetHandles(); };
  // Each step's first pass sends its keys; later passes wait for the result.
  const auto once = [&](const std::function<void()>& send) {
    // The keys go out while wait is 0, and the answer turns true on the fourth pass, when wait
    // reaches 4. This relies on wait being 0 at the start of each step.
    if (!wait++) send();
    return wait > 3;
  };

  const std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts, the view centres on an own unit", 60,
       [&] {
         // The assignment is intended: the window id is kept for all later events, and 0 means the
         // game is not running yet.
         if (!(window = RunningGameWindow())) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         a = own->handle;
         return true;
       }},
      {"a second own unit near it", 40,
       [&] {
         if (++wait < 20) return false;
         const TPoint pa = ScriptObjOfHandle(a)->GetPos();
         TMapObjList units;
         g_CurrentMap->FindObjectsInRect(units, TRect{pa.x - 600, pa.y - 600, pa.x + 600, pa.y + 600}, MAPOBJ_UNIT,
                                         nullptr, nullptr, -1);
         // There is no break, so the last matching unit in the list becomes b. If none is near,
         // the search is repeated on the next pass.
         for (CVXMapObj* unit : units) {
           auto* object = ObjectCast<CVXScriptObj>(unit);
           if (object && object->handle != a && !object->IsDead() &&
               object->GetPlayerIndex() == g_Game->GetLocalPlayer()->ID) {
             b = object->handle;
           }
         }
         return b != HANDLE_NONE;
       }},
      {"a click and Ctrl+1 make group 1", 60,
       [&] {
         if (!once([&] {
               Click(window, MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), KMOD_NONE);
               Tap(window, SDLK_1, KMOD_LCTRL);
             })) {
           return false;
         }
         // Releases Ctrl once the events have had their passes, so that it does not carry over
         // into the next step's key.
         SDL_SetModState(KMOD_NONE);
         if (group1() != std::vector<THandle>{a}) return false;
         Screenshot("1_group");
         return GetQuickInfoIcons() && GetQuickInfoIcons()->Icon(1).IsShown();
       }},
      {"Escape clears the selection", 30,
       [&] {
         if (!once([&] { Tap(window, SDLK_ESCAPE, KMOD_NONE); })) return false;
         // The menu must still be closed: with something selected, Escape clears and goes no
         // further.
         return selected().empty() && !g_GameMenu;
       }},
      {"1 brings the group back", 30,
       [&] {
         if (!once([&] { Tap(window, SDLK_1, KMOD_NONE); })) return false;
         if (selected() != std::vector<THandle>{a}) return false;
         Screenshot("2_recalled");
         return true;
       }},
      {"Page Up on two units takes the healthier", 40,
       [&] {
         if (!once([&] {
               // Cutting a to a third of its full health, say 90 to 30, makes b the healthier of
               // the two, so the half that Page Up keeps is b alone.
               ScriptObjOfHandle(a)->health = ScriptObjOfHandle(a)->maxhealth / 3;
               Click(window, MapViewWindowPoint(ScriptObjOfHandle(b)->GetPos()), KMOD_LSHIFT);
               Tap(window, SDLK_PAGEUP, KMOD_NONE);
             })) {
           return false;
         }
         SDL_SetModState(KMOD_NONE);
         if (selected() != std::vector<THandle>{b}) return false;
         Screenshot("3_page_up");
         return true;
       }},
      {"F4 steps the score table", 30,
       [&] {
         // No value is compared in this step; the picture shows the table after the key.
         if (!once([&] { Tap(window, SDLK_F4, KMOD_NONE); })) return false;
         Screenshot("4_score_table");
         return true;
       }},
      {"Escape clears, the next opens the game menu", 60,
       [&] {
         // Unit b is still selected, so the first Escape clears it and the second finds nothing
         // selected and opens the menu. The check below asks for both results.
         if (!once([&] {
               Tap(window, SDLK_ESCAPE, KMOD_NONE);
               Tap(window, SDLK_ESCAPE, KMOD_NONE);
             })) {
           return false;
         }
         if (!g_GameMenu || !selected().empty()) return false;
         Screenshot("5_game_menu");
         return true;
       }},
  };
  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, KEYS_PASS_LIMIT + SAMPLE_INTRO_PASSES, KEYS_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [&] { return "the input's selection " + std::to_string(view.UserInput()->GetSelection().Count()); }, reached);
  // Done whether or not all steps passed, as a run that stopped with Ctrl or Shift set would leave
  // it in SDL's state.
  SDL_SetModState(KMOD_NONE);
  CloseGameMenu();
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
