// The program's game view around a single game started by the game's own
// steps, on a real X display: the ground, decorations and units in the
// window, the map view's keys and mouse, the view torn down with the world.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/ViewServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/shell/GameModules.h"
#include "game/shell/GameView.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/SceneConsole.h"
#include "game/shell/ShellServices.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr const char* GAME_PATH = "games/sample";

// Until the game loads its classes and map itself: the classes read once,
// the game folder's map loaded and dropped at the game's map steps; every
// other step goes to the view.
class TMapSteps final : public IVXGameSteps {
 public:
  explicit TMapSteps(IVXGameSteps& viewSteps) : view(viewSteps) {}
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    if (step == EVXGameStep::LoadScriptClasses) {
      claimed = true;
      if (!g_SCRegistry || g_SCRegistry->IsLoaded()) return nullptr;
      if (TErrorId err = g_SCRegistry->LoadAll(GAME_CLASS_FOLDER)) return err;
      return ResolveGameCmdMaps(*g_SCRegistry);
    }
    if (step == EVXGameStep::LoadMap) {
      claimed = true;
      return LoadMapFromFolder("CurrentMap", map, g_Game ? &g_Game->mapDescr : nullptr);
    }
    if (step == EVXGameStep::DeleteMap) {
      claimed = true;
      if (g_CurrentMap == map.get()) g_CurrentMap = nullptr;
      map.reset();
      return nullptr;
    }
    return view.Run(step, claimed);
  }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override { view.Persist(step, stream); }

 private:
  IVXGameSteps& view;
  std::unique_ptr<CVXMap> map;
};

// The sample game as the main loop runs it: the view first, then the game
// made, its data loaded, started and resumed.
struct TRunningGame {
  explicit TRunningGame(const TGameViewOptions& options) : view(options), mapSteps(view.Steps()) {}
  ~TRunningGame() {
    if (game) {
      (void)game->Close();
      (void)game->UnloadGameData();
      game.reset();
    }
  }
  TErrorId Start() {
    game = std::make_unique<CVXGameSingle>();
    if (TErrorId err = game->LoadGameData()) return err;
    // The sample game "data/settings.xml" names, as the program starts it.
    std::unique_ptr<TVXBasicGameSettings> settings;
    if (TErrorId err = LoadGameSettingsXml("data/settings.xml", settings)) return err;
    if (!settings) return ERR_UNKNOWN;
    EXPECT_EQ(settings->gamepath, GAME_PATH);
    if (TErrorId err = game->Init(*settings)) return err;
    game->Resume(0);
    return nullptr;
  }
  // Main-loop passes: the messages, the game's frame, the view's.
  void Frames(u32 count) {
    for (u32 n = 0; n < count; ++n) {
      (void)g_OSApp->PumpMessages();
      (void)game->UpdateFrame();
      view.Frame();
      TimerSleep(10);
    }
  }

  CGameView view;
  TMapSteps mapSteps;
  TServiceRegistration<IVXGameSteps> mapStepsRegistration{g_GameSteps, mapSteps};
  std::unique_ptr<CVXGameSingle> game;
};

class GameViewXvfbTest : public GameViewXvfbFixture {
 protected:
  void SetUp() override {
    GameViewXvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
    // The sample game's folder beside the packs.
    std::error_code ec;
    std::filesystem::create_directory("games");
    ASSERT_TRUE(
        std::filesystem::copy_file(BinaryDir() + "/run/" + GAME_PATH + ".BFZP", std::string(GAME_PATH) + ".BFZP", ec))
        << ec.message();
    constants = std::make_unique<CHashIni>(32, 128);
    ASSERT_EQ(constants->Load("data/Const.ini"), nullptr);
    g_ConstIni = constants.get();
  }
  void TearDown() override {
    g_ConstIni = nullptr;
    g_AttackBonusTable.Clear();
    GameViewXvfbFixture::TearDown();
  }

  // Keeps the window's picture in the build folder and gives it back.
  static std::unique_ptr<CBitmap> Screenshot(const char* name) {
    EXPECT_EQ(SaveBmp(name, g_OSWindow->GetSurface()), nullptr);
    TErrorId err = nullptr;
    std::unique_ptr<CBitmap> shot = LoadBmp(name, &err);
    EXPECT_NE(shot, nullptr) << err;
    std::error_code ec;
    std::filesystem::copy_file(name, BinaryDir() + "/" + name, std::filesystem::copy_options::overwrite_existing, ec);
    return shot;
  }

  std::unique_ptr<CHashIni> constants;
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// The visibles of one kind in the view.
template <class TVisible>
u32 VisiblesOf() {
  u32 count = 0;
  if (!g_VisibleManager) return 0;
  for (TVXZBinEntry* entry = g_VisibleManager->BeginVisibles(); entry; entry = g_VisibleManager->IterNext(entry)) {
    count += entry->visible && ObjectCast<TVisible>(entry->visible) != nullptr;
  }
  return count;
}

// The units whose visibles the view holds.
u32 UnitVisibles() {
  u32 count = 0;
  if (!g_VisibleManager) return 0;
  for (TVXZBinEntry* entry = g_VisibleManager->BeginVisibles(); entry; entry = g_VisibleManager->IterNext(entry)) {
    auto* object = entry->visible ? ObjectCast<CVXVisibleObj>(entry->visible) : nullptr;
    count += object && object->GetOwner() && (object->GetOwner()->dwFlags & MAPOBJ_UNIT);
  }
  return count;
}

TEST_F(GameViewXvfbTest, AGameStartedByItsStepsShowsGroundDecorationsAndUnits) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  // The view goes to where the local player's units stand thickest, where
  // their sight has explored the land.
  ASSERT_NE(g_CurrentMap, nullptr);
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  std::vector<const CVXScriptObj*> owned;
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    if (object && object->GetPlayerIndex() == 0) owned.push_back(object);
  }
  ASSERT_FALSE(owned.empty()) << "the local player has no unit";
  const CVXScriptObj* own = owned.front();
  u32 mostNear = 0;
  for (const CVXScriptObj* unit : owned) {
    u32 near = 0;
    for (const CVXScriptObj* other : owned) {
      near +=
          std::abs(other->GetPos().x - unit->GetPos().x) < 400 && std::abs(other->GetPos().y - unit->GetPos().y) < 300;
    }
    if (near > mostNear) mostNear = near, own = unit;
  }
  const TPoint centre = CVXVisibleManager::MapToScreen(own->GetPos().x, own->GetPos().y);
  g_VisibleManager->CenterView(centre.x, centre.y);
  running.Frames(80);
  ASSERT_NE(running.view.Ground(), nullptr);
  ASSERT_NE(g_MapWnd, nullptr);
  EXPECT_EQ(g_VisibleManager->GetTerrainView(), running.view.Ground());
  EXPECT_GT(VisiblesOf<CVXVisibleDecorObj>(), 0u) << "no decoration in the view";
  EXPECT_GT(UnitVisibles(), 0u) << "no unit in the view around the start point";
  EXPECT_NE(g_ZoomMap, nullptr) << "the zoom map is made after the first frame";
  std::unique_ptr<CBitmap> shot = Screenshot("game_shell_gameview_screenshot.bmp");
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->GetWidth(), 1024);
  ASSERT_EQ(shot->GetHeight(), 768);
  // The map view (between the panels' bands) is ground everywhere: many
  // colours, next to no black.
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  EXPECT_EQ(wnd.top, 80);
  EXPECT_EQ(wnd.bottom, 767 - 54);
  std::set<u32> colours;
  i32 black = 0, pixels = 0;
  for (i32 y = wnd.top; y <= wnd.bottom; ++y) {
    for (i32 x = wnd.left; x <= wnd.right; ++x) {
      const u32 p = shot->GetPixel(x, y) & 0xFFFFFF;
      colours.insert(p);
      black += p == 0;
      ++pixels;
    }
  }
  EXPECT_GT(colours.size(), 16u);
  EXPECT_LT(black, pixels / 50);
}

// The map view's keys reach the view after the user input had them: M the
// minimap, F12 the message console, Esc the window's close query (the shell
// routes it to the game's quit).
u32 g_CloseQueries = 0;
i32 CountCloseQueries(TMessage* message, i32*) {
  if (message && message->id == OSWND_CLOSEQUERY && message->senderKind == RECEIVER_OSWINDOW) ++g_CloseQueries;
  return 1;
}

TEST_F(GameViewXvfbTest, TheMapViewsKeysReachTheView) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(2);
  ASSERT_NE(g_MapWnd, nullptr);
  auto press = [](std::uintptr_t key) {
    g_MapWnd->OnKey(UIM_KEYDOWN, key, 0);
    g_MapWnd->OnKey(UIM_KEYUP, key, 0);
  };
  ASSERT_NE(g_MiniMap, nullptr) << "the game's panels hold the minimap";
  press(GAME_VIEW_MINIMAP_KEY);
  EXPECT_EQ(g_MiniMap, nullptr);
  press(GAME_VIEW_MINIMAP_KEY);
  EXPECT_NE(g_MiniMap, nullptr);

  ASSERT_NE(running.view.Console(), nullptr);
  CVXConsole* console = running.view.Console()->Get();
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->IsShown());
  press(SCENE_CONSOLE_KEY);
  EXPECT_TRUE(console->IsShown());

  g_CloseQueries = 0;
  ASSERT_EQ(g_MessageHeap->AddFilter(&CountCloseQueries, 0), nullptr);
  EXPECT_FALSE(running.view.EscapePressed());
  press(VKEY_ESCAPE);
  ASSERT_EQ(g_MessageHeap->RemoveFilter(&CountCloseQueries), nullptr);
  EXPECT_TRUE(running.view.EscapePressed());
  EXPECT_EQ(g_CloseQueries, 1u);
}

// The view's registrations end with it, and its world parts with the world.
TEST_F(GameViewXvfbTest, TheViewTornDownWithTheWorldLeavesNothingRegistered) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  CDesktop* const desktopBefore = g_Desktop;
  {
    TRunningGame running({});
    ASSERT_EQ(running.Start(), nullptr);
    running.Frames(3);
    EXPECT_TRUE(g_GameSteps.IsRegistered());
    EXPECT_TRUE(g_MapWndInput.IsRegistered());
    EXPECT_TRUE(g_UserInput.IsRegistered()) << "the user input lives with the game's data";
    EXPECT_TRUE(g_LocalPlayer.IsRegistered());
    EXPECT_EQ(g_EdgeScrollInstalled, 1);
    (void)running.game->Close();
    // The world went: the view's parts over it went first.
    EXPECT_EQ(running.view.Ground(), nullptr);
    EXPECT_EQ(running.view.Console(), nullptr);
    EXPECT_EQ(g_MapWnd, nullptr);
    EXPECT_EQ(g_ZoomMap, nullptr);
    EXPECT_EQ(g_MiniMap, nullptr);
    EXPECT_EQ(g_VisibleManager, nullptr);
    (void)running.game->UnloadGameData();
    EXPECT_FALSE(g_UserInput.IsRegistered());
    running.game.reset();
  }
  EXPECT_FALSE(g_GameSteps.IsRegistered());
  EXPECT_FALSE(g_MapWndInput.IsRegistered());
  EXPECT_FALSE(g_ZoomMapOverlays.IsRegistered());
  EXPECT_FALSE(g_TerrainViewHost.IsRegistered());
  EXPECT_FALSE(g_LocalPlayer.IsRegistered());
  EXPECT_EQ(g_EdgeScrollInstalled, 0);
  EXPECT_EQ(g_Desktop, desktopBefore);
}

}  // namespace
