// The program's game view around a single game started by the game's own
// steps, on a real X display: the ground, decorations and units in the
// window, the map view's keys and mouse, the view torn down with the world.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/Colours.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ViewServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/commands/CCmdRegistry.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIStatistics.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/frontend/SavedGamePages.h"
#include "game/modes/CVXGame.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/Announcements.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/shell/GameModules.h"
#include "game/shell/MainLoop.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/CVXUIChatDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "game/ui/SceneConsole.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr const char* GAME_PATH = "games/sample";

// The sample game as the main loop runs it: the view first, then the game
// made, its data loaded, started and resumed.
struct TRunningGame {
  explicit TRunningGame(const TGameViewOptions& options) : view(options) {}
  ~TRunningGame() {
    // A saved game loaded in between made a game of its own.
    if (g_Game && g_Game != game.get()) g_SavedGameHost->DropGame();
    if (game) {
      (void)game->Close();
      (void)game->UnloadGameData();
      game.reset();
    }
    g_GameSettings.reset();
  }
  TErrorId Start() {
    game = std::make_unique<CVXGameSingle>();
    if (TErrorId err = game->LoadGameData()) return err;
    // The sample game "data/settings.xml" names, as the program starts it.
    if (TErrorId err = LoadGameSettingsXml("data/settings.xml", g_GameSettings)) return err;
    if (!g_GameSettings) return ERR_UNKNOWN;
    EXPECT_EQ(g_GameSettings->gamepath, GAME_PATH);
    if (TErrorId err = game->Init(*g_GameSettings)) return err;
    game->Resume(0);
    return nullptr;
  }
  // Main-loop passes: the messages, the game's frame, the view's.
  void Frames(u32 count) {
    for (u32 n = 0; n < count; ++n) {
      (void)g_OSApp->PumpMessages();
      if (g_Game) (void)g_Game->UpdateFrame();
      view.Frame();
      TimerSleep(10);
    }
  }
  // Frames until done() holds, at most limit of them (a loaded machine runs
  // fewer frames a second); whether it held.
  template <class TDone>
  bool FramesUntil(u32 limit, TDone done) {
    for (u32 n = 0; n < limit && !done(); ++n) Frames(1);
    return done();
  }

  CGameView view;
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

// Saved games are compressed as the program writes them, while it stands.
struct TCompressedSaves {
  TCompressedSaves() { InstallCompressedFileHook(); }
  ~TCompressedSaves() { RemoveCompressedFileHook(); }
  TCompressedSaves(const TCompressedSaves&) = delete;
  TCompressedSaves& operator=(const TCompressedSaves&) = delete;
};

// The map view's rect of a screenshot is ground everywhere: many colours,
// next to no black.
void ExpectGroundIn(const CBitmap& shot, const TWinRect& wnd) {
  std::set<u32> colours;
  i32 black = 0, pixels = 0;
  for (i32 y = wnd.top; y <= wnd.bottom; ++y) {
    for (i32 x = wnd.left; x <= wnd.right; ++x) {
      const u32 p = shot.GetPixel(x, y) & 0xFFFFFF;
      colours.insert(p);
      black += p == 0;
      ++pixels;
    }
  }
  EXPECT_GT(colours.size(), 16u);
  EXPECT_LT(black, pixels / 50);
}

TEST_F(GameViewXvfbTest, AGameStartedByItsStepsShowsGroundDecorationsAndUnits) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  const CVXScriptObj* own = CentreOnALocalUnit();
  ASSERT_NE(own, nullptr) << "the local player has no unit";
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
  ExpectGroundIn(*shot, wnd);
}

// The game's minimap shows what the local side has seen: at the start the
// land none of its units has explored is the empty colour and no enemy dot
// stands there; a local unit taken across the map explores the land around
// it and reveals the enemies in its sight; a spectator sees everything.
// Each picture is kept as "<build>/tests/screens/minimap_<step>.bmp".
TEST_F(GameViewXvfbTest, TheMiniMapShowsOnlyWhatTheLocalSideHasSeen) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(3);
  ASSERT_NE(g_MiniMap, nullptr);
  ASSERT_NE(g_CurrentMap, nullptr);
  (void)Screenshot("minimap_window.bmp");
  ASSERT_NE(g_Game->GetLocalPlayer(), nullptr);
  const CVXPlayer& local = *g_Game->GetLocalPlayer();
  const u32 explorer = static_cast<u32>(local.ID);
  const u16 empty = g_ZoomMap ? g_ZoomMap->GetEmptyColour() : ZOOMMAP_DEFAULT_EMPTY_COLOUR;
  const std::string screens = BinaryDir() + "/tests/screens";
  std::error_code ec;
  std::filesystem::create_directories(screens, ec);
  const TRect bounds = g_CurrentMap->GetBounds();
  const i32 size = g_MiniMap->GetSize();
  const i64 mapWidth = bounds.right - bounds.left + 1, mapHeight = bounds.bottom - bounds.top + 1;
  auto pixelOf = [&](TPoint at) {
    return TPoint{static_cast<i32>((at.x - bounds.left) * i64{size} / mapWidth),
                  static_cast<i32>((at.y - bounds.top) * i64{size} / mapHeight)};
  };
  // The panel's picture and the one showing everything; the panel's kept.
  auto pictures = [&](const char* step) {
    auto seen = std::make_unique<CBitmap>();
    EXPECT_EQ(BuildMiniMapPicture(*seen, size, size, *g_CurrentMap, *CurrentTerrainTypes(), g_MiniMap->GetSight(),
                                  empty),
              nullptr);
    auto all = std::make_unique<CBitmap>();
    EXPECT_EQ(BuildMiniMapPicture(*all, size, size, *g_CurrentMap, *CurrentTerrainTypes()), nullptr);
    EXPECT_EQ(SaveBmp((screens + "/minimap_" + step + ".bmp").c_str(), seen.get()), nullptr);
    return std::pair{std::move(seen), std::move(all)};
  };
  // The live units of the other players (others: true) or of the local side.
  auto unitsOf = [&](bool others) {
    TMapObjList units;
    g_CurrentMap->FindObjectsInRect(units, bounds, MAPOBJ_UNIT, nullptr, nullptr, -1);
    std::vector<CVXMapObj*> found;
    for (CVXMapObj* unit : units) {
      auto* object = ObjectCast<CVXScriptObj>(unit);
      if ((!object || !object->IsDead()) && !(unit->dwFlags & local.seeflags & MAPOBJ_OWNER_MASK) == others) {
        found.push_back(unit);
      }
    }
    return found;
  };
  // The other players' script units that a spectator's minimap dots.
  auto enemyUnits = [&] {
    std::vector<CVXMapObj*> enemies;
    for (CVXMapObj* unit : unitsOf(true)) {
      if (ObjectCast<CVXScriptObj>(unit) && !(unit->dwFlags & (MAPOBJ_HIDDEN | MAPOBJ_DEST_LOCK))) {
        enemies.push_back(unit);
      }
    }
    return enemies;
  };

  // The colour a unit's dot takes: its owner's.
  auto dotColour = [](CVXMapObj& unit) {
    const u32 owners = unit.dwFlags & MAPOBJ_OWNER_MASK;
    return g_MapObjectQueries->OwnerColour(unit).value_or(
        ColourTo555(g_PlayerColors[std::countr_zero(owners) % PLAYER_COLOR_COUNT]));
  };

  // At the start: every pixel over unexplored land is empty, so no enemy
  // there shows, while the picture showing everything has its dot. (A dot of
  // the local side at the edge of its land may reach two pixels beyond.)
  {
    auto [seen, all] = pictures("1_start");
    const CVXExploration& exploration = g_CurrentMap->GetExploration();
    std::vector<u8> explored(static_cast<size_t>(size * size));
    for (i32 j = 0; j < size; ++j) {
      for (i32 i = 0; i < size; ++i) {
        const TPoint centre{bounds.left + static_cast<i32>((2 * i + 1) * mapWidth / (2 * size)),
                            bounds.top + static_cast<i32>((2 * j + 1) * mapHeight / (2 * size))};
        explored[static_cast<size_t>(j * size + i)] = exploration.IsExplored(centre, explorer);
      }
    }
    // The local side's own dots may stand anywhere (units without sight
    // explore nothing).
    for (CVXMapObj* own : unitsOf(false)) {
      const TPoint p = pixelOf(own->GetPos());
      if (p.x >= 0 && p.y >= 0 && p.x < size && p.y < size) explored[static_cast<size_t>(p.y * size + p.x)] = 1;
    }
    auto deepInside = [&](i32 i, i32 j) {
      for (i32 y = std::max(0, j - 2); y <= std::min(size - 1, j + 2); ++y) {
        for (i32 x = std::max(0, i - 2); x <= std::min(size - 1, i + 2); ++x) {
          if (explored[static_cast<size_t>(y * size + x)]) return false;
        }
      }
      return true;
    };
    i32 unexplored = 0, wrong = 0;
    for (i32 j = 0; j < size; ++j) {
      for (i32 i = 0; i < size; ++i) {
        if (!deepInside(i, j)) continue;
        ++unexplored;
        wrong += seen->GetPixel(i, j) != empty;
      }
    }
    EXPECT_GT(unexplored, size * size / 4) << "the sample map starts mostly unexplored";
    EXPECT_EQ(wrong, 0);
    u32 hidden = 0;
    for (CVXMapObj* enemy : enemyUnits()) {
      const TPoint p = pixelOf(enemy->GetPos());
      if (p.x < 0 || p.y < 0 || p.x >= size || p.y >= size || !deepInside(p.x, p.y)) continue;
      EXPECT_EQ(seen->GetPixel(p.x, p.y), empty);
      hidden += all->GetPixel(p.x, p.y) != empty;
    }
    EXPECT_GT(hidden, 0u) << "no enemy stands on unexplored land at the start";
  }

  // A local unit taken next to an enemy far away: the land around is
  // explored and the enemy shows as everything shows it.
  CVXScriptObj* scout = CentreOnALocalUnit();
  ASSERT_NE(scout, nullptr);
  CVXMapObj* far = nullptr;
  for (CVXMapObj* enemy : enemyUnits()) {
    if (!g_CurrentMap->GetExploration().IsExplored(enemy->GetPos(), explorer)) far = enemy;
  }
  ASSERT_NE(far, nullptr);
  const THandle farHandle = far->handle;
  scout->SetPosition({far->GetPos().x + 96, far->GetPos().y}, true, true);
  running.Frames(2);
  far = ObjectCast<CVXMapObj>(HandleGet(farHandle));
  ASSERT_NE(far, nullptr);
  {
    auto [seen, all] = pictures("2_walked");
    EXPECT_TRUE(g_CurrentMap->GetExploration().IsExplored(far->GetPos(), explorer));
    const TPoint p = pixelOf(far->GetPos());
    EXPECT_EQ(seen->GetPixel(p.x, p.y), dotColour(*far));
  }

  // A spectator sees everything.
  struct TSpectator final : IVXLocalPlayer {
    i32 Index() override { return 8; }
  } spectator;
  const TServiceRegistration<IVXLocalPlayer> asSpectator(g_LocalPlayer, spectator);
  {
    auto [seen, all] = pictures("3_spectator");
    i32 emptied = 0;
    for (i32 j = 0; j < size; ++j) {
      for (i32 i = 0; i < size; ++i) emptied += seen->GetPixel(i, j) == empty && all->GetPixel(i, j) != empty;
    }
    EXPECT_EQ(emptied, 0);
    // Each enemy's pixel holds its dot, or the dot of a unit drawn over it.
    std::map<std::pair<i32, i32>, std::set<u32>> dots;
    auto dotPixel = [&](CVXMapObj& unit) {
      const TPoint p = pixelOf(unit.GetPos());
      return std::pair{std::clamp(p.x, 0, size - 2), std::clamp(p.y, 0, size - 2)};
    };
    for (bool others : {false, true}) {
      for (CVXMapObj* unit : unitsOf(others)) {
        const auto [x, y] = dotPixel(*unit);
        for (i32 d = 0; d < 4; ++d) dots[{x + d % 2, y + d / 2}].insert(dotColour(*unit));
      }
    }
    u32 shown = 0, units = 0;
    for (CVXMapObj* enemy : enemyUnits()) {
      if (g_UnitFlags->Of(*enemy) & UNIT_OFF_MAP) continue;
      const auto at = dotPixel(*enemy);
      ++units;
      shown += dots[at].count(seen->GetPixel(at.first, at.second));
    }
    EXPECT_GT(units, 0u);
    EXPECT_EQ(shown, units);
  }
}

// The map view's keys reach the view after the user input had them: M the
// minimap, F12 the message console, Esc (released) the game menu, which
// pauses the game; the window is not asked to close.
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
  EXPECT_EQ(g_CloseQueries, 0u);
  EXPECT_NE(ObjectCast<CVXUIGameMenu>(g_GameMenu), nullptr);
  ASSERT_NE(g_Game, nullptr);
  EXPECT_EQ(g_Game->IsPaused(), 1);
  CloseGameMenu();
  EXPECT_EQ(g_Game->IsPaused(), 0);
}

// F2 and F3 over the running game open the save and load pages without the
// game menu; the next Esc belongs to the page (it only clears the mark), the
// one after opens the game menu. A decided game keeps its load key only.
TEST_F(GameViewXvfbTest, ThePageKeysOpenTheSaveAndLoadPages) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // The program's resource cache, through which the pages read their
  // templates, fonts and pictures.
  const TResourceCacheScope resources;
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(2);
  ASSERT_NE(g_MapWnd, nullptr);
  auto press = [](std::uintptr_t key) {
    g_MapWnd->OnKey(UIM_KEYDOWN, key, 0);
    g_MapWnd->OnKey(UIM_KEYUP, key, 0);
  };
  auto closePages = [] {
    delete g_SaveGamePage;
    delete g_LoadGamePage;
  };
  struct TCase {
    std::uintptr_t key;
    bool gameOver;
    bool saveOpens;
    bool loadOpens;
  };
  for (const TCase& c : {TCase{SAVE_PAGE_KEY, false, true, false}, TCase{LOAD_PAGE_KEY, false, false, true},
                         TCase{SAVE_PAGE_KEY, true, false, false}, TCase{LOAD_PAGE_KEY, true, false, true}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.gameOver ? " decided game" : ""));
    ASSERT_NE(g_Game, nullptr);
    g_Game->gameOver = c.gameOver;
    press(c.key);
    EXPECT_EQ(g_SaveGamePage != nullptr, c.saveOpens);
    EXPECT_EQ(g_LoadGamePage != nullptr, c.loadOpens);
    EXPECT_EQ(g_GameMenu, nullptr);
    if (g_SaveGamePage) {
      EXPECT_EQ(g_SaveGamePage->GetKind(), SAVED_KIND_SCENARIO);
    }
    if (g_LoadGamePage) {
      EXPECT_EQ(g_LoadGamePage->GetKind(), SAVED_KIND_SCENARIO);
    }
    const bool opened = c.saveOpens || c.loadOpens;
    EXPECT_EQ(g_Game->IsPaused(), opened && !c.gameOver ? 1 : 0) << "a page pauses a running game";
    closePages();
    g_Game->gameOver = false;
    press(VKEY_ESCAPE);
    EXPECT_EQ(g_GameMenu == nullptr, opened) << "after a page key the first Esc only clears its mark";
    if (opened) press(VKEY_ESCAPE);
    EXPECT_NE(ObjectCast<CVXUIGameMenu>(g_GameMenu), nullptr);
    CloseGameMenu();
    EXPECT_EQ(g_Game->IsPaused(), 0);
  }
}

// A left click on one of the local player's units, handed on by the map
// view, selects it in the user input; the input's keys reach it the same way.
TEST_F(GameViewXvfbTest, AClickOnTheMapViewReachesTheUserInput) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  ASSERT_TRUE(running.FramesUntil(SAMPLE_INTRO_PASSES, SampleIntroOver)) << "the sample's intro ends";
  ASSERT_NE(running.view.UserInput(), nullptr);
  const CVXScriptObj* own = CentreOnALocalUnit();
  ASSERT_NE(own, nullptr);
  running.Frames(20);
  // The unit's place in the desktop's coordinates.
  const TPoint onScreen = CVXVisibleManager::MapToScreen(own->GetPos().x, own->GetPos().y);
  const TRect& view = g_MapWnd->GetViewRect();
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  const TWinPoint click{static_cast<i16>(wnd.left + onScreen.x - view.left),
                        static_cast<i16>(wnd.top + onScreen.y - view.top)};
  g_MapWnd->OnMouse(UIM_LBUTTONDOWN, &click);
  g_MapWnd->OnMouse(UIM_LBUTTONUP, &click);
  const std::vector<THandle> selected = running.view.UserInput()->GetSelection().GetHandles();
  EXPECT_EQ(selected, std::vector<THandle>{own->handle}) << "the click did not select the unit";
  // Its keys too: Home centres the view on the selection.
  g_VisibleManager->CenterView(onScreen.x + 900, onScreen.y + 700);
  g_MapWnd->OnKey(UIM_KEYDOWN, VKEY_HOME, 0);
  g_MapWnd->OnKey(UIM_KEYUP, VKEY_HOME, 0);
  const TRect& centred = g_MapWnd->GetViewRect();
  EXPECT_LE(std::abs((centred.left + centred.right) / 2 - onScreen.x), 4);
  EXPECT_LE(std::abs((centred.top + centred.bottom) / 2 - onScreen.y), 4);
}

// A key released over the map view runs the developer's binding of
// "data/scdebug.xml" (F5: the quick save's request) while "Config.ini"
// "DebugKeys" is on; switched off, the key does nothing.
TEST_F(GameViewXvfbTest, AReleasedFunctionKeyRunsItsBinding) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  constexpr std::uintptr_t F5 = VKEY_F1 + 4;
  struct TCase {
    const char* config;
    i32 saveRequested;
  };
  for (const TCase& c :
       {TCase{"", 1}, TCase{"[system]\r\nDebugKeys=1\r\n", 1}, TCase{"[system]\r\nDebugKeys=0\r\n", 0}}) {
    SCOPED_TRACE(c.config);
    {
      std::ofstream config("Config.ini", std::ios::binary | std::ios::trunc);
      config << c.config;
    }
    ResetGameRequests();
    TRunningGame running({});
    ASSERT_EQ(running.Start(), nullptr);
    running.Frames(2);
    g_MapWnd->OnKey(UIM_KEYDOWN, F5, 0);
    EXPECT_EQ(g_GameRequests.saveRequest, 0) << "bindings run when the key is released";
    g_MapWnd->OnKey(UIM_KEYUP, F5, 0);
    EXPECT_EQ(g_GameRequests.saveRequest, c.saveRequested);
    if (c.saveRequested) {
      EXPECT_EQ(g_GameRequests.requestName, "quick.svg");
    }
    ResetGameRequests();
  }
}

// Enter over the map view opens the chat line while "Config.ini" "Console"
// is on (as by default and in the file we ship); switched off, Enter does
// nothing.
TEST_F(GameViewXvfbTest, EnterOpensTheChatOnlyWithTheConsoleSwitch) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  struct TCase {
    const char* config;
    bool opens;
  };
  for (const TCase& c : {TCase{"", true}, TCase{"[system]\r\nConsole=1\r\n", true},
                         TCase{"[system]\r\nConsole=0\r\n", false}}) {
    SCOPED_TRACE(c.config);
    {
      std::ofstream config("Config.ini", std::ios::binary | std::ios::trunc);
      config << c.config;
    }
    TRunningGame running({});
    ASSERT_EQ(running.Start(), nullptr);
    running.Frames(2);
    g_MapWnd->OnKey(UIM_KEYDOWN, VKEY_RETURN, 0);
    g_MapWnd->OnKey(UIM_KEYUP, VKEY_RETURN, 0);
    EXPECT_EQ(ChatDialog() != nullptr, c.opens);
    CloseIngameChat();
  }
}

// A saved game loaded rebuilds the world, and the view's parts come back
// with its panels: the ground over the loaded map and its decorations.
TEST_F(GameViewXvfbTest, ALoadedGameGetsItsGroundAndDecorationsAgain) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TCompressedSaves compressedSaves;
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(10);
  const TErrorId saved = SaveGame("view.svg");
  ASSERT_EQ(saved, nullptr) << saved;
  const TErrorId loaded = LoadGame("view.svg");
  ASSERT_EQ(loaded, nullptr) << loaded;
  ASSERT_NE(g_Game, nullptr);
  EXPECT_NE(g_Game, running.game.get()) << "the load made a game of its own";
  ASSERT_NE(running.view.Ground(), nullptr);
  EXPECT_EQ(g_VisibleManager->GetTerrainView(), running.view.Ground());
  EXPECT_NE(g_MapWnd, nullptr);
  running.Frames(10);
  EXPECT_GT(VisiblesOf<CVXVisibleDecorObj>(), 0u) << "no decoration in the loaded game's view";
  EXPECT_NE(g_ZoomMap, nullptr);
}

// The team status panel travels with the saved game: the score mode, a
// player's status lines and an announcement come back with the loaded
// game's view (whatever the running one showed meanwhile), shown as before,
// and the loaded panel saves the same bytes again.
TEST_F(GameViewXvfbTest, TheTeamStatusPanelTravelsWithTheSavedGame) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TCompressedSaves compressedSaves;
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(3);
  ASSERT_NE(g_TeamStatus, nullptr);
  g_TeamStatus->NextScoreMode();
  g_TeamStatus->NextScoreMode();
  ASSERT_EQ(g_TeamStatus->scoreMode, 2);
  const i32 local = g_Game->GetLocalPlayer() ? g_Game->GetLocalPlayer()->ID : 0;
  (void)g_TeamStatus->SetStatus(local, 0, "Hold the bridge", 1);
  (void)g_TeamStatus->SetStatus(local, 2, "Stone: 40", 0);
  g_AnnouncementSets[0].Show("siege", "The siege begins");
  g_TeamStatus->Refresh();
  const TStatusLineState state{.localPlayer = local, .full = true};
  const std::vector<std::string> shown = StatusLines(*g_TeamStatus, state);
  ASSERT_GE(shown.size(), 3u);
  ASSERT_EQ(SaveGame("panel.svg"), nullptr);

  // The running game's panel moves on; the load brings back the saved one.
  g_TeamStatus->NextScoreMode();
  (void)g_TeamStatus->SetStatus(local, 0, "Changed", 0);
  ClearAnnouncementSets();
  ASSERT_EQ(LoadGame("panel.svg"), nullptr);
  ASSERT_NE(g_Game, running.game.get());
  ASSERT_NE(g_TeamStatus, nullptr);
  EXPECT_EQ(g_TeamStatus->scoreMode, 2);
  EXPECT_EQ(g_TeamStatus->lists[static_cast<u32>(local)].at(0).text, "Hold the bridge");
  EXPECT_EQ(StatusLines(*g_TeamStatus, state), shown);
  ASSERT_NE(g_TeamStatus->GetScoreTable(), nullptr);
  ASSERT_NE(g_TeamStatus->GetStatusLines(), nullptr);
  EXPECT_FALSE(g_TeamStatus->GetScoreTable()->IsHidden());
  EXPECT_FALSE(g_TeamStatus->GetStatusLines()->IsHidden());
  // The refresh runs on the game's synchronised wheel: the game going on
  // moves its thread (and a loaded game's wheel saves the threads' serials),
  // so the next round compares with the panel as it is then.
  running.Frames(3);
  ASSERT_NE(g_TeamStatus->FindThread(TEAM_STATUS_THREAD_ID), nullptr);
  const Bytes later = PersistSave(*g_TeamStatus);

  // Saved and loaded once more, the panel is still the same.
  ASSERT_EQ(SaveGame("panel2.svg"), nullptr);
  ASSERT_EQ(LoadGame("panel2.svg"), nullptr);
  ASSERT_NE(g_TeamStatus, nullptr);
  EXPECT_EQ(PersistSave(*g_TeamStatus), later);
  EXPECT_EQ(StatusLines(*g_TeamStatus, state), shown);
}

// The world's team status step makes the panel: it stands right after that
// step, long before the interface is built, and the view shows that same
// panel rather than one of its own. A loaded world skips the step and
// takes the saved panel; the panel goes with the world.
TEST_F(GameViewXvfbTest, TheTeamStatusStepMakesThePanelTheViewShows) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TCompressedSaves compressedSaves;
  // The panel as each step begins; the view then takes its turn.
  struct TPanelAtSteps final : IVXGameSteps {
    explicit TPanelAtSteps(IVXGameSteps& viewSteps) : view(viewSteps) {}
    TErrorId Run(EVXGameStep step, bool& claimed) override {
      seen.emplace_back(step, g_TeamStatus);
      return view.Run(step, claimed);
    }
    void Persist(EVXGameStep step, CVXPersistStream& stream) override { view.Persist(step, stream); }
    bool Ran(EVXGameStep step) const {
      return std::any_of(seen.begin(), seen.end(), [step](const auto& s) { return s.first == step; });
    }
    CVXTeamStatus* Before(EVXGameStep step) const {
      for (const auto& [ran, panel] : seen) {
        if (ran == step) return panel;
      }
      ADD_FAILURE() << GameStepName(step) << " did not run";
      return nullptr;
    }
    IVXGameSteps& view;
    std::vector<std::pair<EVXGameStep, CVXTeamStatus*>> seen;
  };
  TRunningGame running({});
  TPanelAtSteps steps(*g_GameSteps);
  const TServiceRegistration<IVXGameSteps> observe(g_GameSteps, steps);
  ASSERT_EQ(running.Start(), nullptr);
  EXPECT_EQ(steps.Before(EVXGameStep::CreateTeamStatus), nullptr);
  CVXTeamStatus* const made = steps.Before(EVXGameStep::CreateShaderCache);
  ASSERT_NE(made, nullptr) << "no panel right after the team status step";
  EXPECT_EQ(steps.Before(EVXGameStep::CreateGameUI), made);
  EXPECT_EQ(g_TeamStatus, made) << "the view made a panel of its own";
  EXPECT_NE(made->GetScoreTable(), nullptr);
  EXPECT_NE(made->GetStatusLines(), nullptr);
  g_TeamStatus->NextScoreMode();
  running.Frames(3);
  EXPECT_FALSE(made->GetScoreTable()->IsHidden());

  ASSERT_EQ(SaveGame("steps.svg"), nullptr);
  steps.seen.clear();
  ASSERT_EQ(LoadGame("steps.svg"), nullptr);
  EXPECT_FALSE(steps.Ran(EVXGameStep::CreateTeamStatus)) << "a loaded world made a panel";
  EXPECT_TRUE(steps.Ran(EVXGameStep::DeleteTeamStatus));
  ASSERT_NE(g_TeamStatus, nullptr);
  EXPECT_EQ(g_TeamStatus->scoreMode, 1);
  EXPECT_NE(g_TeamStatus->GetScoreTable(), nullptr);
  running.Frames(3);
  ASSERT_NE(g_Game, nullptr);
  (void)g_Game->Close();
  EXPECT_EQ(g_TeamStatus, nullptr);
}

// The player's hand through SDL events on the window: a left click on one of
// the local player's units selects it, a right click on the ground beside
// it orders it there (the unit walks), F5 released asks for the quick save.
TEST_F(GameViewXvfbTest, ThePlayerSelectsOrdersAndSavesThroughSdlEvents) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  ResetGameRequests();
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  ASSERT_TRUE(running.FramesUntil(SAMPLE_INTRO_PASSES, SampleIntroOver)) << "the sample's intro ends";
  const CVXScriptObj* own = CentreOnALocalUnit();
  ASSERT_NE(own, nullptr);
  running.Frames(20);
  std::uintptr_t handle = 0;
  ASSERT_EQ(g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle), nullptr);
  ASSERT_NE(handle, 0u);
  const u32 window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
  // Desktop (window) coordinates of a map point.
  const auto onWindow = MapViewWindowPoint;
  const TPoint from = own->GetPos();
  const TPoint unit = onWindow(from);
  PushMotion(window, unit.x, unit.y);
  running.Frames(2);
  PushButton(window, SDL_BUTTON_LEFT, 1, unit.x, unit.y, true);
  PushButton(window, SDL_BUTTON_LEFT, 1, unit.x, unit.y, false);
  running.FramesUntil(50, [&] { return !running.view.UserInput()->GetSelection().GetHandles().empty(); });
  EXPECT_EQ(running.view.UserInput()->GetSelection().GetHandles(), std::vector<THandle>{own->handle});
  // Ordered 200 units east on open ground: the unit goes there.
  const TPoint target{from.x + 200, from.y};
  const TPoint ground = onWindow(target);
  PushMotion(window, ground.x, ground.y);
  PushButton(window, SDL_BUTTON_RIGHT, 1, ground.x, ground.y, true);
  PushButton(window, SDL_BUTTON_RIGHT, 1, ground.x, ground.y, false);
  EXPECT_TRUE(running.FramesUntil(600, [&] { return own->GetPos().x > from.x + 100; }))
      << "the ordered unit did not walk east";
  PushKey(window, SDLK_F5, SDL_SCANCODE_F5, 0, true);
  PushKey(window, SDLK_F5, SDL_SCANCODE_F5, 0, false);
  running.FramesUntil(50, [] { return g_GameRequests.saveRequest == 1; });
  EXPECT_EQ(g_GameRequests.saveRequest, 1);
  EXPECT_EQ(g_GameRequests.requestName, "quick.svg");
  ResetGameRequests();
  (void)Screenshot("game_shell_gameview_orders_screenshot.bmp");
}

// The map view keeps its distance from the desktop's edges (the panels'
// bands) when the desktop changes size, and the zoom map fits it again.
TEST_F(GameViewXvfbTest, TheMapViewFollowsTheDesktop) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(3);
  ASSERT_NE(g_Desktop, nullptr);
  ASSERT_NE(g_MapWnd, nullptr);
  TWinRect before;
  g_MapWnd->GetRect(&before);
  EXPECT_EQ(before.left, 0);
  EXPECT_EQ(before.top, 80);
  EXPECT_EQ(before.right, 1023);
  EXPECT_EQ(before.bottom, 767 - 54);
  g_Desktop->SetRect({0, 0, 1279, 959}, 0, 0);
  running.view.Frame();
  TWinRect after;
  g_MapWnd->GetRect(&after);
  EXPECT_EQ(after.left, 0);
  EXPECT_EQ(after.top, 80);
  EXPECT_EQ(after.right, 1279);
  EXPECT_EQ(after.bottom, 959 - 54);
  ASSERT_NE(g_ZoomMap, nullptr);
  TWinRect zoom;
  g_ZoomMap->GetRect(&zoom);
  EXPECT_EQ(zoom.right, 1279);
  EXPECT_EQ(zoom.bottom, 959);
}

// The view's registrations end with it, and its world parts with the world.
// The statistics screen over the sample game once the local player lost:
// the game's real players in their colours, each page pressed, the close
// button, and the screen going with the game's interface.
TEST_F(GameViewXvfbTest, TheStatisticsScreenShowsTheEndedSampleGame) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // The program's resource cache, through which dialogs read their
  // templates, fonts and pictures.
  const TResourceCacheScope resources;
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(10);
  CVXPlayer* local = g_Game->GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  // Some gold spent, so that a column has a best value.
  g_Game->GetStats().GetPlayerStats(local->ID).goldSpent += 1200;
  g_Game->CheckPlayersDefeat(local->ID, 1);
  EXPECT_EQ(local->status, PLAYER_STATUS_LOST);
  running.Frames(5);

  // The sample's settings file names four players; a game of the setup
  // page marks the players it starts as real, and the screen lists those.
  std::vector<i32> real;
  for (i32 n = 0; n < 4; ++n) {
    g_GameSettings->playerdata[n].real = 1;
    real.push_back(n);
  }
  ShowStatisticsScreen();
  CVXUIStatistics* screen = g_StatisticsScreen;
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->PlayerCount(), static_cast<i32>(real.size()));
  for (const u32 page : {STATS_PAGE_GOLD, STATS_PAGE_UNITS, STATS_PAGE_SCORES, STATS_PAGE_RESOURCES}) {
    (void)screen->SendMessage(screen, UIM_COMMAND, page, 0, 0);
    running.Frames(3);
  }
  EXPECT_EQ(screen->Page(), CVXUIStatistics::EPage::Resources);
  std::unique_ptr<CBitmap> shot = Screenshot("game_shell_statistics_screenshot.bmp");
  ASSERT_NE(shot, nullptr);
  // Each row's left margin shows its player's colour.
  TWinRect dialog;
  screen->GetRect(&dialog);
  for (i32 row = 0; row < screen->PlayerCount(); ++row) {
    CWindow* background = screen->FindChild(STATS_ROW_FIRST + STATS_ROW_STEP * static_cast<u32>(row));
    ASSERT_NE(background, nullptr);
    TWinRect r;
    background->GetRect(&r);
    const CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(screen->PlayerIndex(row)));
    EXPECT_EQ(PixelAs555(*shot, r.left + 4, (r.top + r.bottom) / 2), player->color & 0x7FFF) << "row " << row;
  }

  (void)screen->SendMessage(screen, UIM_COMMAND, STATS_CLOSE, 0, 0);
  EXPECT_EQ(g_StatisticsScreen, nullptr);
  running.Frames(2);
  ShowStatisticsScreen();
  ASSERT_NE(g_StatisticsScreen, nullptr);
  (void)running.game->Close();
  EXPECT_EQ(g_StatisticsScreen, nullptr) << "the game's interface took the screen with it";
}

// The team status's score table over the sample game: F4 shows the military
// scores in the view's lower right corner, '/' steps on to no table; the
// panel goes with the game's interface.
TEST_F(GameViewXvfbTest, TheScoreTableFollowsItsKeys) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  running.Frames(3);
  ASSERT_NE(g_TeamStatus, nullptr);
  CVXScoreVisible* table = g_TeamStatus->GetScoreTable();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsHidden());
  g_MapWnd->OnKey(UIM_KEYDOWN, VKEY_F4, 0);
  g_MapWnd->OnKey(UIM_KEYUP, VKEY_F4, 0);
  EXPECT_EQ(g_TeamStatus->scoreMode, 1);
  EXPECT_FALSE(table->IsHidden());
  running.Frames(5);
  std::unique_ptr<CBitmap> shot = Screenshot("game_shell_scoretable_screenshot.bmp");
  ASSERT_NE(shot, nullptr);
  // The table stands at the view's lower right: a title and a row per player
  // of the game, each row's swatch in the player's colour.
  const TRect view = g_VisibleManager->GetViewRect();
  const TRect& r = table->GetRect();
  const i32 h = table->LineHeight();
  ASSERT_GT(h, 0);
  EXPECT_EQ(r.right, view.right);
  EXPECT_EQ(r.right - r.left + 1, SCORE_TABLE_WIDTH);
  EXPECT_EQ(r.top, view.bottom - ((table->Rows() + 1) * h + 10));
  const std::vector<TScoreRow> rows = CollectScoreRows(1);
  ASSERT_EQ(static_cast<i32>(rows.size()), table->Rows());
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const i32 sx = wnd.left + (r.left - view.left) + h / 2;
    const i32 sy = wnd.top + (r.top - view.top) + static_cast<i32>(k + 1) * h + h / 2;
    if (sy > wnd.bottom) break;
    EXPECT_EQ(PixelAs555(*shot, sx, sy), rows[k].colour & 0x7FFF) << "row " << k;
  }
  // '/' steps on through the modes, to no table after the fourth.
  for (const i32 mode : {2, 3, 4, 0}) {
    g_MapWnd->OnKey(UIM_KEYDOWN, VKEY_OEM_2, 0);
    g_MapWnd->OnKey(UIM_KEYUP, VKEY_OEM_2, 0);
    EXPECT_EQ(g_TeamStatus->scoreMode, mode);
    EXPECT_EQ(table->IsHidden(), mode == 0);
  }
  (void)running.game->Close();
  EXPECT_EQ(g_TeamStatus, nullptr);
}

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

// A new random map typed at the console of the running game: the view's
// ground follows the new map, the map window and panels stay, and the frames
// go on drawing it.
TEST_F(GameViewXvfbTest, ANewRandomMapFromTheConsoleGetsItsOwnGround) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  PutRandomMapContent();
  TRunningGame running({});
  ASSERT_EQ(running.Start(), nullptr);
  // Without its visit counter the sample's intro does not start.
  ASSERT_NE(g_Environment, nullptr);
  g_Environment->WriteString("/sample/visits", "");
  running.Frames(5);
  CVXMapWnd* window = g_MapWnd;
  ASSERT_EQ(g_Game->RunScriptText("_RandomTerrain2(\"data/RandomMap/continent.rm.xml\");"), nullptr);
  ASSERT_NE(g_CurrentMap, nullptr);
  EXPECT_EQ(g_CurrentMap->GetWidth(), 16384u);
  EXPECT_EQ(g_MapWnd, window);
  ASSERT_NE(running.view.Ground(), nullptr);
  EXPECT_EQ(g_VisibleManager->GetTerrainView(), running.view.Ground());
  running.Frames(40);
  std::unique_ptr<CBitmap> shot = Screenshot("game_shell_random_terrain_screenshot.bmp");
  ASSERT_NE(shot, nullptr);
  TWinRect wnd;
  g_MapWnd->GetRect(&wnd);
  ExpectGroundIn(*shot, wnd);
}

}  // namespace
