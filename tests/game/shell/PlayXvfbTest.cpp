// A scripted game on a real X display, played through the program's own path
// (the game "data/settings.xml" names, made by StartGameFromSettings, begun
// and run by the main loop, shown by the game view) and driven only by SDL
// events in the window's queue, the way a player's hand drives it: select a
// unit, order it across the ground, quick save and quick load by the
// developer's keys, pause and resume; first the sample's intro holds the view
// on the hero, following him, and the orders back, a click then selects
// nothing. The window's picture of every step is kept in
// "<build>/tests/screens/".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/GameHashes.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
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
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr const char* QUICK_SAVE = "quick.svg";
// The passes a whole run may take at most; the script ends it earlier.
constexpr u32 RUN_PASS_LIMIT = 1500;
// The rest between passes, as the running program paces them.
constexpr u32 PASS_REST_MS = 10;

class PlayXvfbTest : public SampleGameXvfbFixture {
 protected:
  // Keeps the window's picture as "<build>/tests/screens/play_<name>.bmp".
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"play_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};


// The pixels of a value in a box around a window point.
u32 PixelsOfValueAround(TPoint at, i32 half, u32 value) {
  const CBitmap* surface = g_OSWindow->GetSurface();
  u32 count = 0;
  for (i32 y = std::max(0, at.y - half); y < std::min<i32>(surface->GetHeight(), at.y + half); ++y) {
    for (i32 x = std::max(0, at.x - half); x < std::min<i32>(surface->GetWidth(), at.x + half); ++x) {
      count += static_cast<u32>(surface->GetPixel(x, y)) == value;
    }
  }
  return count;
}


i64 PlayDistance2(TPoint a, TPoint b) {
  const i64 dx = a.x - b.x;
  const i64 dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// One step of the player's script: polled after every pass from its start;
// true once done. A step not done within its passes fails the run.
struct TPlayStep {
  const char* what;
  u32 passes;
  std::function<bool()> poll;
};

// The program's own run of the sample game, driven by the steps through SDL
// events: a selection by a left click, a move by a right click, F5 the quick
// save, F9 the quick load, the pause key.
TEST_F(PlayXvfbTest, ThePlayerSelectsOrdersSavesLoadsAndPausesThroughSdlEvents) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // The dialogs' templates are read through the resource cache, as in the
  // program.
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_NE(g_GameSettings, nullptr);
  EXPECT_EQ(g_GameSettings->gamepath, SAMPLE_GAME);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 window = 0;
  auto click = [&window](TPoint at, u8 button) {
    PushMotion(window, at.x, at.y);
    PushButton(window, button, 1, at.x, at.y, true);
    PushButton(window, button, 1, at.x, at.y, false);
  };
  auto press = [&window](SDL_Keycode key, SDL_Scancode scancode) {
    PushKey(window, key, scancode, 0, true);
    PushKey(window, key, scancode, 0, false);
  };

  // What the steps learn on the way.
  THandle handle = HANDLE_NONE;
  TPoint from{}, target{};
  u32 ringBefore = 0;
  bool saveSeen = false;
  TPoint atSave{};
  TVXGameHashes hashesAtSave;
  u32 timeAtSave = 0;
  u32 timeBeforeLoad = 0;
  TVXGameHashes hashesBeforeLoad;
  bool loadSeen = false;
  TPoint atLoad{};
  TVXGameHashes hashesAtLoad;
  u32 timeAtLoad = 0;
  u32 timeMark = 0;
  TPoint atPause{};
  u32 wait = 0;
  auto unit = [&handle] { return ScriptObjOfHandle(handle); };

  std::vector<TPlayStep> steps = {
      {"the game starts and the view centres on a local unit", 40,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow()) return false;
         std::uintptr_t id = 0;
         if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return false;
         window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         handle = own->handle;
         return true;
       }},
      // The sample's intro holds the camera on the hero and the orders back.
      {"the intro locks the view and blocks the input", 300,
       [&] {
         if (!g_ViewLocked || !view.UserInput()->IsBlocked()) return false;
         Screenshot("0_intro");
         return true;
       }},
      {"the view follows the hero", 60,
       [&] {
         const auto* hero = ObjectCast<CVXUnit>(HandleGet(g_FollowedUnit));
         if (!hero) return false;
         const TPoint at = CVXVisibleManager::MapToScreen(hero->GetPos().x, hero->GetPos().y);
         const TRect& shown = g_MapWnd->GetViewRect();
         // A few repaints on, it is followed still, in the view's middle.
         if (++wait < 5) return false;
         EXPECT_LE(std::abs((shown.left + shown.right) / 2 - at.x), 8);
         EXPECT_LE(std::abs((shown.top + shown.bottom) / 2 - at.y), 8);
         wait = 0;
         return true;
       }},
      {"a left click on a unit during the intro", 1,
       [&] {
         click(MapViewWindowPoint(unit()->GetPos()), SDL_BUTTON_LEFT);
         return true;
       }},
      {"the click selects nothing while the intro runs", 10,
       [&] {
         if (++wait < 5) return false;
         EXPECT_TRUE(view.UserInput()->GetSelection().GetHandles().empty());
         wait = 0;
         return true;
       }},
      {"the intro ends: the view and the orders are the player's again", SAMPLE_INTRO_PASSES,
       [&] {
         if (!SampleIntroOver() || g_FollowedUnit != HANDLE_NONE) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         handle = own->handle;
         Screenshot("0_intro_over");
         return true;
       }},
      {"the view settles", 30, [&] { return ++wait >= 20; }},
      {"a left click on the unit", 1,
       [&] {
         Screenshot("1_start");
         const CVXScriptObj* own = unit();
         auto* visible = own ? ObjectCast<CVXVisibleObj>(own->Visible) : nullptr;
         EXPECT_EQ(visible ? visible->highlight : 0, -1) << "marked before any click";
         from = own->GetPos();
         ringBefore = PixelsOfValueAround(MapViewWindowPoint(from), 40, UNIT_COLOUR_SELECTED);
         click(MapViewWindowPoint(from), SDL_BUTTON_LEFT);
         return true;
       }},
      {"the click selects the unit in the user input", 10,
       [&] { return view.UserInput()->GetSelection().GetHandles() == std::vector<THandle>{handle}; }},
      {"the selection mark is drawn", 20,
       [&] {
         const CVXScriptObj* own = unit();
         auto* visible = ObjectCast<CVXVisibleObj>(own->Visible);
         if (!visible || visible->highlight == -1) return false;
         const u32 ring =
             PixelsOfValueAround(MapViewWindowPoint(own->GetPos()), 40, static_cast<u32>(visible->highlight));
         if (ring <= ringBefore + 8) return false;
         Screenshot("2_selected");
         return true;
       }},
      {"a right click on the ground east of the unit", 1,
       [&] {
         from = unit()->GetPos();
         target = TPoint{from.x + 300, from.y};
         click(MapViewWindowPoint(target), SDL_BUTTON_RIGHT);
         return true;
       }},
      // The selection goes to the game with the order that follows it.
      {"the local player's selection holds the unit after the order's tick", 100,
       [&] {
         const CVXPlayer* local = g_Game->GetLocalPlayer();
         return local && local->selection.GetHandles() == std::vector<THandle>{handle};
       }},
      {"the unit walks toward the point", 300,
       [&] {
         const CVXScriptObj* own = unit();
         if (PlayDistance2(own->GetPos(), target) > PlayDistance2(from, target) / 4) return false;
         Screenshot("3_ordered");
         return true;
       }},
      {"F5 writes the quick save", 60,
       [&] {
         if (!wait++) press(SDLK_F5, SDL_SCANCODE_F5);
         if (!saveSeen) return false;
         wait = 0;
         EXPECT_TRUE(std::filesystem::exists(QUICK_SAVE));
         return true;
       }},
      {"the unit moves on", 300,
       [&] {
         const TPoint now = unit()->GetPos();
         if (PlayDistance2(now, atSave) < 60 * 60) return false;
         Screenshot("4_moved_on");
         timeBeforeLoad = g_Game->GetGameTimeNow();
         hashesBeforeLoad = g_GameHashes;
         return true;
       }},
      {"F9 brings the saved game back", 60,
       [&] {
         if (!wait++) press(SDLK_F9, SDL_SCANCODE_F9);
         if (!loadSeen) return false;
         wait = 0;
         EXPECT_EQ(atLoad.x, atSave.x) << "the unit is not where it stood at the save";
         EXPECT_EQ(atLoad.y, atSave.y) << "the unit is not where it stood at the save";
         EXPECT_EQ(timeAtLoad, timeAtSave);
         EXPECT_EQ(hashesAtLoad, hashesAtSave) << "the loaded game's hash words differ from the save's";
         // The words follow the game: the positions' word moved on with the
         // unit, so equal words are the saved state's, not a constant.
         EXPECT_NE(hashesAtSave.slots, hashesBeforeLoad.slots);
         return true;
       }},
      {"the loaded game runs on and the unit walks on to its point", 300,
       [&] {
         if (!wait++) Screenshot("5_loaded");
         const CVXScriptObj* own = unit();
         if (!own || g_Game->GetGameTimeNow() <= timeAtLoad + 3 * SINGLE_TICK_MS) return false;
         return PlayDistance2(own->GetPos(), target) < PlayDistance2(atLoad, target) &&
                PlayDistance2(own->GetPos(), atLoad) >= 30 * 30;
       }},
      {"the pause key pauses the game", 30,
       [&] {
         if (!wait++) press(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
         if (!g_Game->IsPaused()) return false;
         wait = 0;
         timeMark = g_Game->GetGameTimeNow();
         atPause = unit()->GetPos();
         return true;
       }},
      {"the paused game stands still", 40,
       [&] {
         if (++wait < 30) return false;
         EXPECT_TRUE(g_Game->IsPauseMenuShown()) << "no pause dialog";
         EXPECT_EQ(g_Game->GetGameTimeNow(), timeMark) << "game time went on in the pause";
         EXPECT_EQ(unit()->GetPos().x, atPause.x) << "the unit walked in the pause";
         EXPECT_EQ(unit()->GetPos().y, atPause.y) << "the unit walked in the pause";
         Screenshot("6_paused");
         wait = 0;
         return true;
       }},
      {"the pause key resumes it and the game runs on", 200,
       [&] {
         if (!wait++) press(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
         if (g_Game->IsPaused() || g_Game->GetGameTimeNow() <= timeMark + 2 * SINGLE_TICK_MS) return false;
         Screenshot("7_resumed");
         return true;
       }},
  };

  size_t current = 0;
  u32 stepPasses = 0;
  bool failed = false;
  TMainLoopRun run;
  run.frames = RUN_PASS_LIMIT;
  run.pump = [&] { return current >= steps.size() || failed ? 0 : g_OSApp->PumpMessages(); };
  // A request the loop served came just before the game's frame: the save
  // wrote the state seen here, and the load's game is seen here first.
  run.beforeFrame = [&] {
    if (!saveSeen && std::filesystem::exists(QUICK_SAVE)) {
      saveSeen = true;
      if (const CVXScriptObj* own = unit()) atSave = own->GetPos();
      hashesAtSave = g_GameHashes;
      timeAtSave = g_Game->GetGameTimeNow();
    }
    if (saveSeen && timeBeforeLoad && !loadSeen && g_Game->GetGameTimeNow() < timeBeforeLoad) {
      loadSeen = true;
      if (const CVXScriptObj* own = unit()) atLoad = own->GetPos();
      hashesAtLoad = g_GameHashes;
      timeAtLoad = g_Game->GetGameTimeNow();
    }
  };
  run.afterFrame = [&] {
    view.Frame();
    if (current < steps.size() && !failed && handle != HANDLE_NONE && !unit()) {
      ADD_FAILURE() << "the player's unit is gone at: " << steps[current].what;
      failed = true;
    }
    if (current < steps.size() && !failed) {
      if (steps[current].poll()) {
        ++current;
        stepPasses = 0;
        wait = 0;
      } else if (++stepPasses > steps[current].passes) {
        const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
        ADD_FAILURE() << "not done within " << steps[current].passes << " passes: " << steps[current].what
                      << " (game time " << (g_Game ? g_Game->GetGameTimeNow() : 0) << ", the local player's selection "
                      << (local ? local->selection.Count() : 0) << ", the input's "
                      << (view.UserInput() ? view.UserInput()->GetSelection().Count() : 0) << ")";
        Screenshot("failed");
        failed = true;
      }
    }
    TimerSleep(PASS_REST_MS);
  };
  const TErrorId err = RunMainLoop(run);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(current, steps.size()) << "the script stopped at: "
                                   << (current < steps.size() ? steps[current].what : "its end");
}


// The object of the class (or a class derived from it) on the map that the
// pick prefers, or null.
CVXMapObj* PlayFindOfClass(const char* className, const std::function<bool(const CVXMapObj&)>& pick) {
  if (!g_CurrentMap) return nullptr;
  TMapObjList objects;
  g_CurrentMap->FindObjectsInRect(objects, g_CurrentMap->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  CVXMapObj* found = nullptr;
  for (CVXMapObj* object : objects) {
    const CVXScriptClass* cls = object ? object->GetScriptClass() : nullptr;
    const auto* scriptObj = ObjectCast<CVXScriptObj>(object);
    if (!cls || !cls->IsKindOfName(className) || (scriptObj && scriptObj->IsDead())) continue;
    if (pick(*object)) return object;
    if (!found) found = object;
  }
  return found;
}

// The sample map's unit kinds as a player looks at them: the harbour with
// the shipyard and a ship launched from it, the birds over the map, the
// haunted ruin with its ghost. The fog is lifted (as for a player who has
// explored the land); each view is kept as "<build>/tests/screens/play_kinds_<what>.bmp"
// once the object stands on screen and the game has run on.
TEST_F(PlayXvfbTest, TheHarbourTheBirdsAndTheRuinShowInTheRunningGame) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  struct TLook {
    const char* name;
    const char* className;
    // Which object of the class the view prefers (a ship under sail, a bird
    // in flight).
    std::function<bool(const CVXMapObj&)> pick;
  };
  const auto any = [](const CVXMapObj&) { return true; };
  const std::vector<TLook> looks = {
      {"harbour", "Shipyard", any},
      {"ship", "ShipL", any},
      {"birds", "Crow", [](const CVXMapObj& bird) { return bird.GetRunningAnim() == 20; }},
      {"ruin", "HauntedRuin", any},
      {"ghost", "Ghost", any},
      {"wagon", "OxCart", any},
      {"druid", "Druid", any},
      {"circle", "SacredCircle", any},
  };
  size_t current = 0;
  u32 wait = 0;
  THandle followed = HANDLE_NONE;
  u32 passes = 0;
  bool fogLifted = false;
  std::vector<std::string> missing;
  std::vector<std::string> unknown;
  TMainLoopRun run;
  run.frames = RUN_PASS_LIMIT * 4;
  run.pump = [&] { return current >= looks.size() ? 0 : g_OSApp->PumpMessages(); };
  run.afterFrame = [&] {
    view.Frame();
    ++passes;
    TimerSleep(PASS_REST_MS);
    if (current >= looks.size() || !g_Game || !g_MapWnd || !g_VisibleManager) return;
    if (g_Fog && !fogLifted) {
      g_Fog->Hide();
      g_Fog->HideExploration();
      g_Fog->RefreshFogHidden();
      fogLifted = true;
    }
    // The game runs a while first: ships launched, birds up.
    if (g_Game->GetGameTimeNow() < 20000) return;
    const TLook& look = looks[current];
    if (!g_SCRegistry || !g_SCRegistry->Exists(look.className)) {
      unknown.emplace_back(look.className);
      ++current;
      return;
    }
    // The view follows the object it chose (a bird flies out of view in
    // the passes the view waits).
    CVXMapObj* object = wait > 0 && followed != HANDLE_NONE ? ObjectCast<CVXMapObj>(HandleGet(followed)) : nullptr;
    if (!object) object = PlayFindOfClass(look.className, look.pick);
    if (!object) {
      // Ships come later; the rest stands on the map from the start.
      if (++wait < 300) return;
      missing.emplace_back(look.className);
      ++current;
      wait = 0;
      return;
    }
    followed = object->handle;
    const TPoint centre = CVXVisibleManager::MapToScreen(object->GetPos().x, object->GetPos().y);
    g_VisibleManager->CenterView(centre.x, centre.y);
    if (++wait < 20) return;
    EXPECT_NE(object->Visible, nullptr) << look.className << " has no visible";
    Screenshot(std::string("kinds_") + look.name);
    ++current;
    wait = 0;
    followed = HANDLE_NONE;
  };
  const TErrorId err = RunMainLoop(run);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(current, looks.size()) << "ran out of passes (" << passes << ")";
  std::string names;
  for (const std::string& name : missing) names += " " + name;
  EXPECT_TRUE(missing.empty()) << "nothing of" << names << " on the map";
  if (!unknown.empty()) {
    names.clear();
    for (const std::string& name : unknown) names += " " + name;
    GTEST_SKIP() << "the sample content has no class" << names << " yet";
  }
}

}  // namespace
