// The user input in the program's own run of the sample game on a real X
// display, driven by SDL events in the window's queue as a player's hand
// drives it: a click, a Shift click, a click on the ground, a dragged box, a
// double click, a Ctrl click, the middle button's zoom map, a right-click
// order with its mark, and the help line over the ground. Shift and Ctrl are
// the SDL modifier state the test sets around its clicks. Every step's
// picture is kept as "<build>/tests/screens/input_<step>.bmp".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXFeedback.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 INPUT_RUN_PASS_LIMIT = 1500;
constexpr u32 INPUT_PASS_REST_MS = 10;

class UserInputXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"input_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};



// The local player's units standing in the view.
std::vector<CVXScriptObj*> OwnUnitsInView() {
  std::vector<CVXScriptObj*> out;
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  const TRect& view = g_MapWnd->GetViewRect();
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    if (!object || object->IsDead() || object->GetPlayerIndex() != g_Game->GetLocalPlayer()->ID) continue;
    const TPoint s = CVXVisibleManager::MapToScreen(object->GetPos().x, object->GetPos().y);
    if (s.x > view.left + 60 && s.x < view.right - 60 && s.y > view.top + 80 && s.y < view.bottom - 120) {
      out.push_back(object);
    }
  }
  return out;
}

// A map point in the view with no unit within 150 map units.
bool FindOpenGround(TPoint near, TPoint& out) {
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                  -1);
  for (i32 dy : {250, -250, 0}) {
    for (i32 dx : {0, 300, -300}) {
      const TPoint p{near.x + dx, near.y + dy};
      const bool clear = std::none_of(units.begin(), units.end(), [&](CVXMapObj* u) {
        return std::abs(u->GetPos().x - p.x) < 150 && std::abs(u->GetPos().y - p.y) < 150;
      });
      if (clear && (dx || dy)) {
        out = p;
        return true;
      }
    }
  }
  return false;
}

std::vector<THandle> Sorted(std::vector<THandle> handles) {
  std::sort(handles.begin(), handles.end());
  return handles;
}

TEST_F(UserInputXvfbTest, ThePlayerSelectsEachWayAndOrdersThroughSdlEvents) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 window = 0;
  const auto press = [&window](TPoint at, u8 button, u8 clicks) {
    PushMotion(window, at.x, at.y);
    PushButton(window, button, clicks, at.x, at.y, true);
    PushButton(window, button, clicks, at.x, at.y, false);
  };
  const auto selected = [&view] { return view.UserInput()->GetSelection().GetHandles(); };

  THandle a = HANDLE_NONE, b = HANDLE_NONE;
  TPoint ground{}, target{};
  std::vector<THandle> sameKind;
  u32 wait = 0;

  std::vector<TViewStep> steps = {
      {"the game starts, the view centres on two own units", 60,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow()) return false;
         std::uintptr_t id = 0;
         if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return false;
         window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         a = own->handle;
         return true;
       }},
      {"the view settles", 40,
       [&] {
         if (++wait < 20) return false;
         for (CVXScriptObj* other : OwnUnitsInView()) {
           if (other->handle != a) b = other->handle;
         }
         EXPECT_NE(b, HANDLE_NONE) << "a second own unit in view";
         return b != HANDLE_NONE && FindOpenGround(ScriptObjOfHandle(a)->GetPos(), ground);
       }},
      {"a click selects a unit", 20,
       [&] {
         if (!wait++) press(MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), SDL_BUTTON_LEFT, 1);
         if (selected() != std::vector<THandle>{a}) return false;
         Screenshot("1_click");
         return true;
       }},
      {"a Shift click adds another", 20,
       [&] {
         if (!wait++) {
           SDL_SetModState(KMOD_LSHIFT);
           press(MapViewWindowPoint(ScriptObjOfHandle(b)->GetPos()), SDL_BUTTON_LEFT, 1);
         }
         if (selected() != std::vector<THandle>{a, b}) return false;
         SDL_SetModState(KMOD_NONE);
         Screenshot("2_shift_click");
         return true;
       }},
      {"a click on the ground empties the selection", 20,
       [&] {
         if (!wait++) press(MapViewWindowPoint(ground), SDL_BUTTON_LEFT, 1);
         return selected().empty();
       }},
      {"a dragged box takes both", 30,
       [&] {
         const TPoint pa = MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos());
         const TPoint pb = MapViewWindowPoint(ScriptObjOfHandle(b)->GetPos());
         const TPoint from{std::min(pa.x, pb.x) - 40, std::max(pa.y, pb.y) + 20};
         const TPoint to{std::max(pa.x, pb.x) + 40, std::min(pa.y, pb.y) - 50};
         if (!wait++) {
           PushMotion(window, from.x, from.y);
           PushButton(window, SDL_BUTTON_LEFT, 1, from.x, from.y, true);
           PushMotion(window, (from.x + to.x) / 2, (from.y + to.y) / 2);
           PushMotion(window, to.x, to.y);
           return false;
         }
         if (wait == 6) {
           EXPECT_TRUE(view.UserInput()->IsDragging());
           Screenshot("3_box_dragging");
           PushButton(window, SDL_BUTTON_LEFT, 1, to.x, to.y, false);
         }
         const std::vector<THandle> now = selected();
         if (wait < 7 || view.UserInput()->IsDragging()) return false;
         EXPECT_NE(std::find(now.begin(), now.end(), a), now.end());
         EXPECT_NE(std::find(now.begin(), now.end(), b), now.end());
         Screenshot("4_box");
         return true;
       }},
      {"a double click takes the own units of the kind in view", 30,
       [&] {
         const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos());
         if (!wait++) {
           press(MapViewWindowPoint(ground), SDL_BUTTON_LEFT, 1);
           press(at, SDL_BUTTON_LEFT, 1);
           press(at, SDL_BUTTON_LEFT, 2);
           return false;
         }
         const std::vector<THandle> now = selected();
         if (now.size() < 2 && wait < 20) return false;
         const CVXScriptClass* kind = ScriptObjOfHandle(a)->GetScriptClass();
         for (THandle handle : now) {
           const CVXScriptObj* object = ScriptObjOfHandle(handle);
           EXPECT_TRUE(object && object->GetScriptClass()->IsKindOfName(kind->name.c_str()));
         }
         EXPECT_NE(std::find(now.begin(), now.end(), a), now.end());
         sameKind = Sorted(now);
         Screenshot("5_double_click");
         return true;
       }},
      {"a click with Ctrl held takes the same", 30,
       [&] {
         if (!wait++) {
           press(MapViewWindowPoint(ground), SDL_BUTTON_LEFT, 1);
           return false;
         }
         if (wait == 3) {
           EXPECT_TRUE(selected().empty());
           SDL_SetModState(KMOD_LCTRL);
           press(MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), SDL_BUTTON_LEFT, 1);
         }
         if (wait < 4 || Sorted(selected()) != sameKind) return false;
         SDL_SetModState(KMOD_NONE);
         Screenshot("6_ctrl_release");
         return true;
       }},
      {"the middle button shows the zoom map", 30,
       [&] {
         if (!wait++) press(MapViewWindowPoint(ground), SDL_BUTTON_MIDDLE, 1);
         if (!g_ZoomMapInterface || !g_ZoomMapInterface->IsShown() || wait < 5) return false;
         EXPECT_TRUE(view.UserInput()->IsZoomMapActive());
         Screenshot("7_zoom_map");
         g_ZoomMapInterface->Hide();
         return true;
       }},
      {"the zoom map is gone", 20,
       [&] { return g_ZoomMapInterface && !g_ZoomMapInterface->IsShown() && !view.UserInput()->IsZoomMapActive(); }},
      {"a click and a right click on the ground order the unit there, marked", 40,
       [&] {
         if (!wait++) {
           press(MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), SDL_BUTTON_LEFT, 1);
           return false;
         }
         if (wait == 3) {
           target = ground;
           press(MapViewWindowPoint(target), SDL_BUTTON_RIGHT, 1);
         }
         if (wait < 5) return false;
         TMapObjList marks;
         g_CurrentMap->FindObjectsInRect(marks, TRect{target.x - 64, target.y - 64, target.x + 64, target.y + 64},
                                         0xFFFFFFFFu, nullptr, nullptr, -1);
         const bool marked = std::any_of(marks.begin(), marks.end(),
                                         [](CVXMapObj* m) { return ObjectCast<CVXFeedback>(m) != nullptr; });
         if (!marked) return false;
         Screenshot("8_right_click_order");
         return true;
       }},
      {"the unit walks there", 400,
       [&] {
         const TPoint p = ScriptObjOfHandle(a)->GetPos();
         return std::abs(p.x - target.x) < 200 && std::abs(p.y - target.y) < 200;
       }},
      {"over the ground the help line tells what a right click would do", 120,
       [&] {
         if (!wait++) {
           PushMotion(window, MapViewWindowPoint({ground.x + 200, ground.y}).x, MapViewWindowPoint(ground).y);
         }
         const CVXConsoleLine* line = g_Game->GetHelpText();
         static u32 shown = 0;
         if (!line || std::string(line->GetText()) != "Walk there") return false;
         EXPECT_EQ(view.UserInput()->GetCursorName(), "move");
         // Drawn with the frames after it was set.
         if (++shown < 5) return false;
         Screenshot("9_help_line");
         return true;
       }},
  };

  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, INPUT_RUN_PASS_LIMIT, INPUT_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [&] { return "the input's selection " + std::to_string(view.UserInput()->GetSelection().Count()); }, reached);
  SDL_SetModState(KMOD_NONE);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
