// The user input in the program's own run of the sample game on a real X
// display, driven by SDL events in the window's queue as a player's hand
// drives it: a click, a Shift click, a click on the ground, a dragged box, a
// double click, a Ctrl click, the middle button's zoom map, a right-click
// order with its mark, the help line over the ground, and a crewman's
// catapult refused on a building and placed on open ground. Shift and Ctrl are
// the SDL modifier state the test sets around its clicks. Every step's
// picture is kept as "<build>/tests/screens/input_<step>.bmp".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXFeedback.h"
#include "game/commands/CCmdRegistry.h"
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

// Drives the running sample game by pushing mouse events at its window and polling the game's
// state from a list of steps. A step's callback returns false to be called again on a later pass
// and true when it is done, so an action goes out on one call and its effect is looked for on
// later ones. The steps share captured handles, points and a pass counter, so each depends on what
// earlier steps stored. RunInputSteps runs the list, then ends the game and checks how far the
// script came.
constexpr u32 INPUT_RUN_PASS_LIMIT = 1500;
// The rests alone come to 1500 * 10 ms = 15 seconds over a full run. Beside the intro, the step
// limits add up to 860 passes in the first test and 930 in the second, so a longer step may need a
// higher run limit too.
constexpr u32 INPUT_PASS_REST_MS = 10;

class UserInputXvfbTest : public MainLoopGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  // Both tests take their pictures through this one object, so the names given to Screenshot must
  // differ between the tests as well as within them.
  const TWindowScreenshots screenshots{"input_"};
};

// The local player's units standing in the view.
std::vector<CVXScriptObj*> OwnUnitsInView() {
  std::vector<CVXScriptObj*> out;
  TMapObjList units;
  // The search covers the whole map; the view is applied afterwards in screen coordinates, because
  // the margins below are screen distances.
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  const TRect& view = g_MapWnd->GetViewRect();
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    // Dead units and those of other players are left out, since a click on them could not stand
    // for selecting an own unit.
    if (!object || object->IsDead() || object->GetPlayerIndex() != g_Game->GetLocalPlayer()->ID) continue;
    const TPoint s = CVXVisibleManager::MapToScreen(object->GetPos().x, object->GetPos().y);
    // The margins keep a unit's position off the view's edges, with more room at the bottom. For a
    // view of (0, 0)-(1023, 767) they admit x from 61 to 962 and y from 81 to 646.
    if (s.x > view.left + 60 && s.x < view.right - 60 && s.y > view.top + 80 && s.y < view.bottom - 120) {
      out.push_back(object);
    }
  }
  return out;
}

// A map point in the view with no unit within 150 map units.
bool FindOpenGround(TPoint near, TPoint& out) {
  TMapObjList units;
  // Buildings are fetched along with units, so a point close to a building is turned down as well.
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                  -1);
  // The first point tried is 250 map units away in y with x unchanged; the row through the start
  // comes last. Eight points are tried in all, the start itself being skipped below.
  for (i32 dy : {250, -250, 0}) {
    for (i32 dx : {0, 300, -300}) {
      const TPoint p{near.x + dx, near.y + dy};
      const bool clear = std::none_of(units.begin(), units.end(), [&](CVXMapObj* u) {
        // An object is in the way only when it is closer than 150 on both axes, so the test is a
        // square: an offset of (150, 0) is clear, one of (149, 149) is not.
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

// Takes a copy, so two selections can be compared whatever order their units were picked in, and
// the caller's list keeps its order.
std::vector<THandle> Sorted(std::vector<THandle> handles) {
  std::sort(handles.begin(), handles.end());
  return handles;
}

// A click of a button at a window point, the pointer moved there first.
void Press(u32 window, TPoint at, u8 button, u8 clicks) {
  // The three events are only queued here, so a caller must let a pass go by before it looks for
  // the result. The click count goes with both press and release; a double click takes two calls,
  // with 1 and then 2.
  PushMotion(window, at.x, at.y);
  PushButton(window, button, clicks, at.x, at.y, true);
  PushButton(window, button, clicks, at.x, at.y, false);
}

// Runs the steps through the main loop and ends the game; the input's
// selection tells where a step stood that ran out.
void RunInputSteps(CGameView& view, const std::vector<TViewStep>& steps, u32& wait,
                   const TWindowScreenshots& screenshots) {
  size_t reached = 0;
  // The reset callback sets the counter back to zero for the next step; the steps count on this,
  // as they send their events only while it is zero.
  const TErrorId err = RunViewSteps(
      view, steps, INPUT_RUN_PASS_LIMIT, INPUT_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [&] { return "the input's selection " + std::to_string(view.UserInput()->GetSelection().Count()); }, reached);
  // Cleared here too, because a step that runs out while Shift or Ctrl is set never reaches its
  // own reset, and the state would carry over into the next test.
  SDL_SetModState(KMOD_NONE);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  // When every step is done, reached equals the list's size, so the text is picked without reading
  // past the end.
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

TEST_F(UserInputXvfbTest, ThePlayerSelectsEachWayAndOrdersThroughSdlEvents) {
  // A fatal failure in the start ends the test here, before gameView is dereferenced.
  ASSERT_NO_FATAL_FAILURE(StartSampleGame());
  CGameView& view = *gameView;

  u32 window = 0;
  // The window is captured by reference because its number is known only once the second step has
  // run.
  const auto press = [&window](TPoint at, u8 button, u8 clicks) { Press(window, at, button, clicks); };
  const auto selected = [&view] { return view.UserInput()->GetSelection().GetHandles(); };

  // Units are kept as handles and looked up again in each pass, so no object pointer is held while
  // the game runs on.
  THandle a = HANDLE_NONE, b = HANDLE_NONE;
  TPoint ground{}, target{};
  std::vector<THandle> sameKind;
  u32 wait = 0;

  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts, the view centres on two own units", 60,
       [&] {
         // Zero means there is no game window yet, and the step is tried again on the next pass.
         if (!(window = RunningGameWindow())) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         a = own->handle;
         return true;
       }},
      {"the view settles", 40,
       [&] {
         // The first 19 calls only let passes go by; the units in view are looked for from the
         // 20th on.
         if (++wait < 20) return false;
         for (CVXScriptObj* other : OwnUnitsInView()) {
           // Any own unit in view other than the first will do; with several, the last one in the
           // list is kept.
           if (other->handle != a) b = other->handle;
         }
         EXPECT_NE(b, HANDLE_NONE) << "a second own unit in view";
         return b != HANDLE_NONE && FindOpenGround(ScriptObjOfHandle(a)->GetPos(), ground);
       }},
      {"a click selects a unit", 20,
       [&] {
         // The counter is zero only on the step's first call, so the click is sent once and later
         // calls just look at the selection. The steps below use the same pattern.
         if (!wait++) press(MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), SDL_BUTTON_LEFT, 1);
         if (selected() != std::vector<THandle>{a}) return false;
         Screenshot("1_click");
         return true;
       }},
      {"a Shift click adds another", 20,
       [&] {
         if (!wait++) {
           // The modifier stays set until the selection shows both units, because the queued click
           // is handled in a later pass; clearing it right after the push would turn this into a
           // plain click.
           SDL_SetModState(KMOD_LSHIFT);
           press(MapViewWindowPoint(ScriptObjOfHandle(b)->GetPos()), SDL_BUTTON_LEFT, 1);
         }
         // The order counts here: the unit added with Shift must come after the one selected
         // first.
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
         // The box runs from below left to above right, with room around both units. For units at
         // (300, 400) and (500, 300) it goes from (260, 420) to (540, 250).
         const TPoint from{std::min(pa.x, pb.x) - 40, std::max(pa.y, pb.y) + 20};
         const TPoint to{std::max(pa.x, pb.x) + 40, std::min(pa.y, pb.y) - 50};
         if (!wait++) {
           PushMotion(window, from.x, from.y);
           PushButton(window, SDL_BUTTON_LEFT, 1, from.x, from.y, true);
           // The pointer passes through the middle on its way, so the drag is made of more than
           // one motion while the button is down.
           PushMotion(window, (from.x + to.x) / 2, (from.y + to.y) / 2);
           PushMotion(window, to.x, to.y);
           return false;
         }
         // The button stays down until the sixth call, which gives the game passes in which to
         // show the box before it is checked, pictured and released.
         if (wait == 6) {
           EXPECT_TRUE(view.UserInput()->IsDragging());
           Screenshot("3_box_dragging");
           PushButton(window, SDL_BUTTON_LEFT, 1, to.x, to.y, false);
         }
         const std::vector<THandle> now = selected();
         if (wait < 7 || view.UserInput()->IsDragging()) return false;
         // Only the presence of both units is checked, since the box may take in others standing
         // between or near them.
         EXPECT_NE(std::find(now.begin(), now.end(), a), now.end());
         EXPECT_NE(std::find(now.begin(), now.end(), b), now.end());
         Screenshot("4_box");
         return true;
       }},
      {"a double click takes the own units of the kind in view", 30,
       [&] {
         const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos());
         if (!wait++) {
           // The click on the ground drops the box's selection first, so the units found
           // afterwards come from the double click.
           press(MapViewWindowPoint(ground), SDL_BUTTON_LEFT, 1);
           press(at, SDL_BUTTON_LEFT, 1);
           press(at, SDL_BUTTON_LEFT, 2);
           return false;
         }
         const std::vector<THandle> now = selected();
         // Waits for a second unit, but from the 20th call on it takes whatever is selected, so a
         // lone unit of its kind does not hold the script up.
         if (now.size() < 2 && wait < 20) return false;
         const CVXScriptClass* kind = ScriptObjOfHandle(a)->GetScriptClass();
         for (THandle handle : now) {
           const CVXScriptObj* object = ScriptObjOfHandle(handle);
           EXPECT_TRUE(object && object->GetScriptClass()->IsKindOfName(kind->name.c_str()));
         }
         EXPECT_NE(std::find(now.begin(), now.end(), a), now.end());
         // Kept sorted for the next step, which must arrive at the same set by another way.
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
         // The Ctrl click waits until the ground click has been handled. Without an empty
         // selection in between, the units left from the double click would match sameKind at once
         // and prove nothing.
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
         // Even when the map shows at once, the step goes on to the fifth call, so the picture is
         // taken some passes after the click.
         if (!g_ZoomMapInterface || !g_ZoomMapInterface->IsShown() || wait < 5) return false;
         EXPECT_TRUE(view.UserInput()->IsZoomMapActive());
         Screenshot("7_zoom_map");
         // Hiding the map is only asked for here; the next step waits until both the map and the
         // user input agree that it is gone.
         g_ZoomMapInterface->Hide();
         return true;
       }},
      {"the zoom map is gone", 20,
       [&] { return g_ZoomMapInterface && !g_ZoomMapInterface->IsShown() && !view.UserInput()->IsZoomMapActive(); }},
      {"a click and a right click on the ground order the unit there, marked", 40,
       [&] {
         if (!wait++) {
           // The plain click narrows the selection from the whole kind to this one unit, so the
           // order below is given to it alone.
           press(MapViewWindowPoint(ScriptObjOfHandle(a)->GetPos()), SDL_BUTTON_LEFT, 1);
           return false;
         }
         if (wait == 3) {
           // The target is remembered for the walking step, which measures the unit's distance to
           // it.
           target = ground;
           press(MapViewWindowPoint(target), SDL_BUTTON_RIGHT, 1);
         }
         if (wait < 5) return false;
         TMapObjList marks;
         // Looks through a square reaching 64 map units each way from the target, with every flag
         // bit set so that no kind of object is filtered out; the cast below then picks out the
         // marks.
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
         // Near is enough, as the unit need not stop on the exact point. The ground was chosen at
         // least 250 units away on one axis, so a unit still at its starting place does not pass.
         return std::abs(p.x - target.x) < 200 && std::abs(p.y - target.y) < 200;
       }},
      {"over the ground the help line tells what a right click would do", 120,
       [&] {
         if (!wait++) {
           // The unit has just walked up to this ground, so the pointer is set 200 map units
           // beside it to rest on the ground and not on the unit.
           PushMotion(window, MapViewWindowPoint({ground.x + 200, ground.y}).x, MapViewWindowPoint(ground).y);
         }
         const CVXConsoleLine* line = g_Game->GetHelpText();
         // Counts only the calls in which the expected line is up, while wait counts from the
         // start of the step; it is static to last from one call to the next.
         static u32 shown = 0;
         if (!line || std::string(line->GetText()) != "Walk there") return false;
         EXPECT_EQ(view.UserInput()->GetCursorName(), "move");
         // Drawn with the frames after it was set.
         if (++shown < 5) return false;
         Screenshot("9_help_line");
         return true;
       }},
  };

  RunInputSteps(view, steps, wait, screenshots);
}

// Whether a map point shows in the map view clear of its edges, the bars
// over its bottom and the minimap at its top right.
bool WellInView(TPoint map) {
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  const TPoint w = MapViewWindowPoint(map);
  // The right limit is measured from the left edge, which is what keeps points clear of the
  // minimap. For a map window with its corner at (0, 0) and its bottom at 768, x may run from 41
  // to 699 and y from 61 to 627.
  return w.x > wnd.left + 40 && w.x < wnd.left + 700 && w.y > wnd.top + 60 && w.y < wnd.bottom - 140;
}

// A crewman's catapult order: the ghost follows the pointer, a click where
// it stands refused (on a building) sends nothing, a click on open ground
// sends the order, and the crewman sets a catapult down there.
TEST_F(UserInputXvfbTest, ACatapultIsRefusedOnABuildingAndPlacedOnOpenGround) {
  ASSERT_NO_FATAL_FAILURE(StartSampleGame());
  CGameView& view = *gameView;

  u32 window = 0;
  u32 wait = 0;
  THandle crewman = HANDLE_NONE, building = HANDLE_NONE;
  // The candidates, the index of the one being tried and the place accepted in the end carry over
  // between passes and steps, so they live outside the callbacks.
  std::vector<TPoint> candidates;
  size_t tried = 0;
  TPoint placedAt{};
  // Open ground well in view away from every building and unit (the crewman
  // sets the catapult down only where it still fits when he arrives).
  const auto findOpenGround = [&candidates](TPoint at) {
    TMapObjList standing;
    g_CurrentMap->FindObjectsInRect(standing, g_CurrentMap->GetBounds(), MAPOBJ_BUILDING | MAPOBJ_UNIT, nullptr,
                                    nullptr, -1);
    // Up to 25 points are tried, row by row, each row starting straight above, at or below the
    // given point.
    for (i32 dy : {-300, -150, 0, 150, 300}) {
      for (i32 dx : {0, 250, -250, 500, -500}) {
        const TPoint p{at.x + dx, at.y + dy};
        const bool clear = std::none_of(standing.begin(), standing.end(), [&](CVXMapObj* o) {
          // Buildings need more room than units. At an offset of (250, 100) a building rules the
          // point out, being under 300 on both axes, while a unit does not, as 250 is not under
          // 120.
          const i32 room = (o->dwFlags & MAPOBJ_BUILDING) ? 300 : 120;
          return std::abs(o->GetPos().x - p.x) < room && std::abs(o->GetPos().y - p.y) < room;
        });
        // All fitting points are kept instead of the first, because the game may still refuse one
        // and the step then goes on to the next.
        if (clear && WellInView(p)) candidates.push_back(p);
      }
    }
  };
  // Asked for afresh at each use, since the ghost comes and goes with the pending order and is
  // null when there is none.
  const auto ghost = [&view] { return view.UserInput()->GetCatapultGhost(); };
  const auto catapultsNear = [](TPoint at) {
    TMapObjList found;
    g_CurrentMap->FindObjectsInRect(found, TRect{at.x - 200, at.y - 200, at.x + 200, at.y + 200}, 0xFFFFFFFFu,
                                    nullptr, nullptr, -1);
    return std::count_if(found.begin(), found.end(), [](CVXMapObj* o) {
      // The search takes in objects of every kind, and some may have no script class, so that is
      // checked before the name.
      const CVXScriptClass* cls = o->GetScriptClass();
      return cls && cls->IsKindOfName("Catapult");
    });
  };

  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts, a crewman of the local people stands beside one of their buildings", 60,
       [&] {
         if (!(window = RunningGameWindow())) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         // The local building nearest the local units is where the ghost
         // will be refused.
         const CVXPlayer* local = g_Game->GetLocalPlayer();
         TMapObjList buildings;
         g_CurrentMap->FindObjectsInRect(buildings, g_CurrentMap->GetBounds(), MAPOBJ_BUILDING, nullptr, nullptr, -1);
         // -1 stands for no building yet. Distances are compared squared, in 64 bits: an offset of
         // (300, 400) gives 90000 + 160000 = 250000.
         i64 best = -1;
         for (CVXMapObj* b : buildings) {
           auto* near = ObjectCast<CVXScriptObj>(b);
           const i64 dx = b->GetPos().x - own->GetPos().x, dy = b->GetPos().y - own->GetPos().y;
           if (near && near->GetPlayerIndex() == local->ID && (best < 0 || dx * dx + dy * dy < best)) {
             best = dx * dx + dy * dy;
             building = near->handle;
           }
         }
         TPoint spot{};
         EXPECT_NE(building, HANDLE_NONE) << "the local player has buildings";
         if (building == HANDLE_NONE || !FindOpenGround(ScriptObjOfHandle(building)->GetPos(), spot)) return false;
         // The sample map's crewmen go into their catapult as the game
         // starts; this one is made on open ground instead.
         CVXMapObj* made = nullptr;
         // Race 1 gets a Roman crewman and any other race a Gaul one, so the man fits the local
         // player's people.
         EXPECT_EQ(g_SCRegistry->Instantiate(local->race == 1 ? "RomanCrew" : "GaulCrew", &made), nullptr);
         auto* man = ObjectCast<CVXScriptObj>(made);
         if (!man) return false;
         man->SetPlayer(local->ID);
         man->SetPosition(spot, false, false);
         crewman = man->handle;
         // CenterView takes screen coordinates, so the map point is converted first. This replaces
         // the view centred on the unit above, which may not show the crewman.
         const TPoint centre = CVXVisibleManager::MapToScreen(spot.x, spot.y);
         g_VisibleManager->CenterView(centre.x, centre.y);
         return true;
       }},
      {"the view settles, a click selects the crewman", 80,
       [&] {
         if (++wait < 10) return false;
         // The click is repeated on every tenth call, up to eight times within the limit, so one
         // click that misses the man does not end the script.
         if (wait % 10 == 0) Press(window, MapViewWindowPoint(ScriptObjOfHandle(crewman)->GetPos()), SDL_BUTTON_LEFT, 1);
         return view.UserInput()->GetSelection().GetHandles() == std::vector<THandle>{crewman};
       }},
      {"the order waits for its place, the ghost on the building is refused", 30,
       [&] {
         if (!wait++) {
           EXPECT_EQ(view.UserInput()->StartUICmd(g_CmdRegistry->FindUICmd("build_catapult")), 0);
           const TPoint on = MapViewWindowPoint(ScriptObjOfHandle(building)->GetPos());
           PushMotion(window, on.x, on.y);
           return false;
         }
         // In these steps the ghost's animation 1 stands for a refused place and 0 for an accepted
         // one.
         if (!ghost() || ghost()->GetAnim() != 1 || wait < 4) return false;
         Screenshot("catapult_1_refused");
         return true;
       }},
      {"a click there sends nothing, the ghost stays", 20,
       [&] {
         if (!wait++) Press(window, MapViewWindowPoint(ScriptObjOfHandle(building)->GetPos()), SDL_BUTTON_LEFT, 1);
         if (wait < 5) return false;
         // An order that was sent would take the ghost and the pending command away, as the later
         // step shows; both still being there after some passes means the click sent nothing.
         EXPECT_NE(ghost(), nullptr);
         EXPECT_TRUE(view.UserInput()->IsCatapultCmdPending());
         return true;
       }},
      {"over open ground the ghost is accepted", 120,
       [&] {
         // The list is filled once, on the step's first call, around the place where the crewman
         // stands by then.
         if (!tried && !wait && candidates.empty()) findOpenGround(ScriptObjOfHandle(crewman)->GetPos());
         if (tried >= candidates.size()) {
           ADD_FAILURE() << "no accepted place among " << candidates.size();
           // Reporting the step as done after the failure keeps it from using up the rest of its
           // passes.
           return true;
         }
         if (wait == 0) {
           const TPoint at = MapViewWindowPoint(candidates[tried]);
           PushMotion(window, at.x, at.y);
         }
         // Each candidate takes four calls, one to move the pointer and the rest to let the ghost
         // follow. All 25 would take 100 calls, which fits the step's limit of 120.
         if (++wait < 4) return false;
         if (ghost() && ghost()->GetAnim() == 0) {
           placedAt = candidates[tried];
           Screenshot("catapult_2_accepted");
           return true;
         }
         ++tried;
         wait = 0;
         return false;
       }},
      {"a click sends the order, the ghost goes", 20,
       [&] {
         if (!wait++) Press(window, MapViewWindowPoint(placedAt), SDL_BUTTON_LEFT, 1);
         return wait > 2 && ghost() == nullptr && !view.UserInput()->IsCatapultCmdPending();
       }},
      {"the crewman walks there and sets a catapult down", 600,
       [&] {
         // The counter starts only once a catapult stands, so the walk may take as long as the
         // step's limit allows and the five calls are counted from its arrival.
         if (catapultsNear(placedAt) == 0) return false;
         // Drawn from the frames after it stands.
         if (++wait < 5) return false;
         Screenshot("catapult_3_placed");
         return true;
       }},
  };
  RunInputSteps(view, steps, wait, screenshots);
}

}  // namespace
