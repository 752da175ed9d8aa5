#pragma once

// The program's folder for the game view and the map scene on a real X
// display: the sample data, maps and terrain packed into "Packs/", the
// build's entity, font and run-length files beside them, the program's file
// system over it, the game modules and the OS application on the software
// renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/shell/GameModules.h"
#include "game/shell/MainLoop.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/GameView.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class GameViewXvfbFixture : public TXvfbTest<CurrentFolderTest> {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    std::filesystem::create_directory("Packs");
    for (const char* pack : {"data", "maps", "terrain"}) {
      ASSERT_EQ(PackCreate((std::string("Packs/") + pack + ".pak").c_str(),
                           ((SourceDir() + "/content/packs/") + pack).c_str(), EPackCompression::NONE),
                nullptr);
    }
    std::error_code ec;
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/entities.pak", "Packs/entities.pak", ec);
    std::filesystem::copy_file(BinaryDir() + "/run/rle.mmp", "rle.mmp", ec);
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/fonts.pak", "Packs/fonts.pak", ec);
    // The ships' command buttons the build draws, as the program mounts them.
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/shipbuttons.pak", "Packs/shipbuttons.pak", ec);
    // The bars' pictures the build draws for each people.
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/bars.pak", "Packs/bars.pak", ec);
    // The menu pictures the build draws (the dialogs over a game use them).
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/menu.pak", "Packs/menu.pak", ec);
    root = std::make_unique<CVXRootFileSystem>();
    ASSERT_EQ(root->MountPacks("zvgame", nullptr), nullptr);
    // The game modules as the program makes them: the game reads its classes
    // into their registry and compiles the classes' scripts.
    ASSERT_EQ(InitGameModules(""), nullptr);
    modules = true;
    // The software renderer: no GL driver loaded (and unloaded) in the test.
    renderer = std::make_unique<CScopedEnv>("SDL_RENDER_DRIVER", "software");
    app = std::make_unique<COSAppScope>("zvgame");
    // The program's side of every game view the tests make.
    viewHost.emplace(g_GameViewHost, ShellGameViewHost());
  }
  void TearDown() override {
    viewHost.reset();
    if (modules) (void)ShutdownGameModules();
    app.reset();
    renderer.reset();
    root.reset();
    TXvfbTest<CurrentFolderTest>::TearDown();
  }
  bool WindowReady() const { return app && !app->GetError() && g_OSApp && g_OSApp->IsReady(); }

  bool modules = false;
  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<CScopedEnv> renderer;
  std::unique_ptr<COSAppScope> app;
  std::optional<TServiceRegistration<IVXGameViewHost>> viewHost;
};

// The program's folder with the sample game's pack in "games/" and the
// program's constants, for the tests that play it through the main loop;
// saved games go through the compressed files as the program's do.
class SampleGameXvfbFixture : public GameViewXvfbFixture {
 protected:
  static constexpr const char* SAMPLE_GAME = "games/sample";

  void SetUp() override {
    GameViewXvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
    std::error_code ec;
    std::filesystem::create_directory("games");
    ASSERT_TRUE(std::filesystem::copy_file(BinaryDir() + "/run/" + SAMPLE_GAME + ".BFZP",
                                           std::string(SAMPLE_GAME) + ".BFZP", ec))
        << ec.message();
    constants = std::make_unique<CHashIni>(32, 128);
    ASSERT_EQ(constants->Load("data/Const.ini"), nullptr);
    g_ConstIni = constants.get();
    ResetGameRequests();
    InstallCompressedFileHook();
    hooked = true;
  }
  void TearDown() override {
    EndMainLoopGame();
    if (hooked) RemoveCompressedFileHook();
    g_GameSettings.reset();
    ResetGameRequests();
    g_ConstIni = nullptr;
    g_AttackBonusTable.Clear();
    GameViewXvfbFixture::TearDown();
  }

  std::unique_ptr<CHashIni> constants;
  bool hooked = false;
};

// Keeps the window's pictures as "<build>/tests/screens/<prefix><name>.bmp".
struct TWindowScreenshots {
  explicit TWindowScreenshots(std::string namePrefix)
      : folder(BinaryDir() + "/tests/screens"), prefix(std::move(namePrefix)) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  void Take(const std::string& name) const {
    const std::string path = folder + "/" + prefix + name + ".bmp";
    EXPECT_EQ(SaveBmp(path.c_str(), g_OSWindow->GetSurface()), nullptr) << path;
  }
  std::string folder;
  std::string prefix;
};

// A step of a scripted run of the program: polled after every pass of the
// main loop from its start; true once done. A step not done within its
// passes fails the run.
struct TViewStep {
  const char* what;
  u32 passes;
  std::function<bool()> poll;
};

// Runs the main loop over the view until every step is done or one failed
// (its picture kept as "failed", its failure with the detail), at most
// passLimit passes with restMs between them. advanced runs as each step is
// done; reached receives how many were. The main loop's error.
inline TErrorId RunViewSteps(CGameView& view, const std::vector<TViewStep>& steps, u32 passLimit, u32 restMs,
                             const TWindowScreenshots& screenshots, const std::function<void()>& advanced,
                             const std::function<std::string()>& detail, size_t& reached) {
  reached = 0;
  u32 stepPasses = 0;
  bool failed = false;
  TMainLoopRun run;
  run.frames = passLimit;
  run.pump = [&] { return reached >= steps.size() || failed ? 0 : g_OSApp->PumpMessages(); };
  run.afterFrame = [&] {
    view.Frame();
    if (reached < steps.size() && !failed) {
      if (steps[reached].poll()) {
        ++reached;
        stepPasses = 0;
        advanced();
      } else if (++stepPasses > steps[reached].passes) {
        ADD_FAILURE() << "not done within " << steps[reached].passes << " passes: " << steps[reached].what << " ("
                      << detail() << ")";
        screenshots.Take("failed");
        failed = true;
      }
    }
    TimerSleep(restMs);
  };
  return RunMainLoop(run);
}

// A scripted run of the running game: RunViewSteps with the game time as
// the failure's detail, then the game ended and every step checked done.
inline void PlayViewSteps(CGameView& view, const std::vector<TViewStep>& steps, u32 passLimit, u32 restMs,
                          const TWindowScreenshots& screenshots, const std::function<void()>& advanced) {
  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, passLimit, restMs, screenshots, advanced,
      [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

// The sample game's intro (its victory script starts it for player 1, from
// the game folder's visit counter) holds the view on the hero and the orders
// back for two seconds of game time: over once it has counted its visit and
// the view and the orders are the player's again. Tests that click in the
// game's first seconds wait for it.
inline bool SampleIntroOver() {
  return g_Environment && g_Environment->ReadInt("/sample/visits") > 0 && !g_ViewLocked && !g_UserInput->IsBlocked();
}
// Main-loop passes the intro may take on a loaded machine.
inline constexpr u32 SAMPLE_INTRO_PASSES = 1200;

// The desktop (window) point of a map point in the map view.
inline TPoint MapViewWindowPoint(TPoint map) {
  const TPoint screen = CVXVisibleManager::MapToScreen(map.x, map.y);
  const TRect& view = g_MapWnd->GetViewRect();
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  return TPoint{wnd.left + screen.x - view.left, wnd.top + screen.y - view.top};
}

// The script object of a handle, null for none or another kind.
inline CVXScriptObj* ScriptObjOfHandle(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// The button of the named command on the bar, null when it has none.
inline CUIButton* CommandButton(CVXCmdInterface* bar, const char* name) {
  for (u32 i = 0; bar && i < bar->GetButtonCount(); ++i) {
    if (bar->GetButtonCmd(i)->name == name) return bar->GetButton(i);
  }
  return nullptr;
}

// The local player's unit where the local units stand thickest (their sight
// has explored the land around), the view centred on it; null without one.
inline CVXScriptObj* CentreOnALocalUnit() {
  if (!g_CurrentMap || !g_VisibleManager || !g_Game || !g_Game->GetLocalPlayer()) return nullptr;
  const i32 local = g_Game->GetLocalPlayer()->ID;
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  std::vector<CVXScriptObj*> owned;
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    if (object && object->GetPlayerIndex() == local) owned.push_back(object);
  }
  if (owned.empty()) return nullptr;
  CVXScriptObj* chosen = owned.front();
  u32 mostNear = 0;
  for (CVXScriptObj* unit : owned) {
    u32 near = 0;
    for (const CVXScriptObj* other : owned) {
      near +=
          std::abs(other->GetPos().x - unit->GetPos().x) < 400 && std::abs(other->GetPos().y - unit->GetPos().y) < 300;
    }
    if (near > mostNear) mostNear = near, chosen = unit;
  }
  const TPoint centre = CVXVisibleManager::MapToScreen(chosen->GetPos().x, chosen->GetPos().y);
  g_VisibleManager->CenterView(centre.x, centre.y);
  return chosen;
}

// A map point near the given one with no unit or building within 200 map
// units, tried below, above and beside it.
inline bool FreeGroundNear(TPoint near, TPoint& out) {
  TMapObjList taken;
  g_CurrentMap->FindObjectsInRect(taken, g_CurrentMap->GetBounds(), MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                  -1);
  for (i32 dy : {300, -300, 0}) {
    for (i32 dx : {0, 350, -350}) {
      const TPoint p{near.x + dx, near.y + dy};
      const bool clear = std::none_of(taken.begin(), taken.end(), [&](CVXMapObj* u) {
        return std::abs(u->GetPos().x - p.x) < 200 && std::abs(u->GetPos().y - p.y) < 200;
      });
      if (clear && (dx || dy)) {
        out = p;
        return true;
      }
    }
  }
  return false;
}

// A new object of the class for the player at a map point; null when the
// registry cannot make it.
inline CVXScriptObj* MakeScriptObjAt(const char* className, i32 player, TPoint at) {
  CVXMapObj* made = nullptr;
  EXPECT_EQ(g_SCRegistry->Instantiate(className, &made), nullptr) << className;
  auto* object = ObjectCast<CVXScriptObj>(made);
  if (!object) return nullptr;
  object->SetPlayer(player);
  object->SetPosition(at, false, false);
  return object;
}

// A hero of the local player's people on free ground near the local units,
// with two ranged fighters and one close fighter of his people in his army
// (their handles in that order in *members), the view centred on him; null
// while the game has no local units yet.
inline CVXHero* MakeLocalHeroWithArmy(std::vector<THandle>* members) {
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  CVXScriptObj* own = local ? CentreOnALocalUnit() : nullptr;
  TPoint spot{};
  if (!own || !FreeGroundNear(own->GetPos(), spot)) return nullptr;
  const bool rome = local->race == 1;
  auto* leader = ObjectCast<CVXHero>(MakeScriptObjAt(rome ? "RomanHero" : "GaulHero", local->ID, spot));
  if (!leader) return nullptr;
  const char* kinds[] = {rome ? "RomanJavelineer" : "GaulSlinger", rome ? "RomanJavelineer" : "GaulSlinger",
                         rome ? "RomanLegionary" : "GaulAxeman"};
  i32 n = 0;
  for (const char* className : kinds) {
    auto* unit = ObjectCast<CVXUnit>(MakeScriptObjAt(className, local->ID, {spot.x - 90 + 90 * n, spot.y + 110}));
    EXPECT_TRUE(unit && unit->AttachHero(leader)) << className;
    if (unit && members) members->push_back(unit->handle);
    ++n;
  }
  const TPoint centre = CVXVisibleManager::MapToScreen(spot.x, spot.y);
  g_VisibleManager->CenterView(centre.x, centre.y);
  return leader;
}

// A hall or camp of the local player's (they train), in a settlement with
// a store, the view centred on it; null without one.
inline CVXBuilding* CentreOnALocalHall() {
  if (!g_CurrentMap || !g_VisibleManager || !g_Game || !g_Game->GetLocalPlayer()) return nullptr;
  const i32 local = g_Game->GetLocalPlayer()->ID;
  TMapObjList buildings;
  g_CurrentMap->FindObjectsInRect(buildings, g_CurrentMap->GetBounds(), MAPOBJ_BUILDING, nullptr, nullptr, -1);
  for (CVXMapObj* object : buildings) {
    auto* building = ObjectCast<CVXBuilding>(object);
    if (!building || building->GetPlayerIndex() != local || !building->GetScriptClass()) continue;
    // The peoples' halls and camps: the classes the training orders name.
    const CVXScriptClass* kind = building->GetScriptClass();
    bool trains = false;
    for (const char* name : {"GaulHall", "GaulBarracks", "RomanHall", "RomanBarracks"}) trains = trains || kind->IsKindOfName(name);
    if (!trains) continue;
    const CVXSettlement* settlement = building->GetSettlement();
    if (!settlement || !settlement->GetWarehouse()) continue;
    const TPoint centre = CVXVisibleManager::MapToScreen(building->GetPos().x, building->GetPos().y);
    g_VisibleManager->CenterView(centre.x, centre.y);
    return building;
  }
  return nullptr;
}

// The sample game of "data/settings.xml" in the program's window, with the
// main loop's services and a game view (the dialogs' templates read through
// the resource cache, as in the program).
class MainLoopGameXvfbFixture : public SampleGameXvfbFixture {
 protected:
  void StartSampleGame() {
    cache.emplace();
    services.emplace(CMainLoopServices::TOptions{});
    gameView.emplace(TGameViewOptions{});
    ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
    ASSERT_EQ(StartGameFromSettings(), nullptr);
  }
  void TearDown() override {
    gameView.reset();
    services.reset();
    cache.reset();
    SampleGameXvfbFixture::TearDown();
  }

  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::optional<TResourceCacheScope> cache;
  std::optional<CMainLoopServices> services;
  std::optional<CGameView> gameView;
};

// The SDL id of the program's window once the game runs; 0 before.
inline u32 RunningGameWindow() {
  if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow()) return 0;
  std::uintptr_t id = 0;
  if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return 0;
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
}
