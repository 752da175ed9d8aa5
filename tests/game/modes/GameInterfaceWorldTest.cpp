// The life of a game through its steps (data, start, world, close), the game
// and map folders, the quick-info icons, the desktop held
// still until the first tick and the pause dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/Colours.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFormationTable.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/game/modes/GamePack.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

using Names = std::vector<std::string>;

// What the step hook saw, and the step it fails with its error.
struct TStepLog {
  Names steps;
  EVXGameStep failAt = EVXGameStep::Count;
  TErrorId failure = ERR_NOTFOUND;
};
TStepLog* g_StepLog = nullptr;

TErrorId RecordStep(EVXGameStep step, bool& claimed) {
  g_StepLog->steps.push_back(GameStepName(step));
  claimed = IsFolderStep(step) || IsWorldFileStep(step);
  return step == g_StepLog->failAt ? g_StepLog->failure : nullptr;
}

class GameWorldTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // The standard items file, without items: a game cannot load without one.
    std::filesystem::create_directories("data");
    std::ofstream("data/items.xml") << "<items/>";
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameSettings.reset();
    g_StepLog = &log;
    gameSteps = std::make_unique<TTestGameStepsScope>(g_GameSteps);
    gameSteps->impl.run = &RecordStep;
    ASSERT_EQ(constants.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
  }
  void TearDown() override {
    gameSteps.reset();
    g_StepLog = nullptr;
    HandleTableReset();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  std::unique_ptr<CVXGameSingle> MakeGame() { return MakeTestGame(now, constants); }

  static TVXGameSingleSettings Settings() {
    TVXGameSingleSettings settings;
    settings.gamepath = "games/sample";
    settings.gamedata.startMap = "meadow";
    settings.gamedata.startPlayer = 0;
    return settings;
  }

  // The steps from index on that the hook saw.
  Names StepsFrom(size_t index) const { return Names(log.steps.begin() + static_cast<long>(index), log.steps.end()); }

  TStepLog log;
  CHashIni constants{8, 8};
  u32 now = 10000;
  u8 savedLog = 1;
  std::unique_ptr<TTestGameStepsScope> gameSteps;
};

const Names LOAD_DATA = {"GridOffsets",    "CreateGameServices", "LoadScriptClasses",
                         "LoadItems",      "ResolveCmdMaps",     "LoadAttackBonuses",
                         "LoadFormations", "LoadConsoleKeys",    "CompilePathfinderInit"};

const Names INIT_NEW = {
    "CloneTickLogSettings", "CompileAIScripts", "ResetHandles", "MountGameFolder", "ReadEnvironment",
    "ResetComputerNames", "CreateBars",
    // the world
    "LoadTerrainLayers", "LoadSeasonDecors", "CreateWorldServices", "CreateArmies", "LoadTranslations",
    "CreateNameRegistries", "MountMapFolder", "LoadMap", "CreateGameView", "CreateTeamStatus", "CreateShaderCache",
    "CreateFog", "ResetSiegeSpots", "CreatePathfinder", "CreateGameUI", "CreateBars", "AdjustSettlements",
    "ShowGameSpeed", "CreateAIHelper", "CreateGameAI", "CreatePlayerBonus",
    // what a played game adds to it
    "LoadMapNotes", "CreateGlobalSpells", "StartSequences", "CreateCfbMan", "LoadNotifications",
    // the rest of a played game's start, then the single game's
    "LoadGameNotes", "InitStats", "SaveDefaultProfile", "LoadPlayerColours", "StartAmbientSounds", "ApplyItems",
    "CentreOnStartPoint", "StartVictoryScripts"};

// A saved game being loaded: its content comes from the save.
const Names INIT_LOADING = {
    "CloneTickLogSettings", "CompileAIScripts", "ResetHandles", "MountGameFolder", "ResetComputerNames",
    "LoadTerrainLayers", "LoadSeasonDecors", "CreateWorldServices", "CreateArmies", "LoadTranslations",
    "CreateEmptyMap", "CreateGameView", "CreateShaderCache", "CreateFog", "ResetSiegeSpots", "CreatePathfinder",
    "ShowGameSpeed", "LoadNotifications", "LoadGameNotes", "SaveDefaultProfile", "LoadPlayerColours",
    "StartAmbientSounds", "ApplyItems"};

const Names CLOSE = {"StopSounds", "DestroyWorld", "UnloadNotifications", "DeleteGlobalSpells", "DeletePlayerBonus",
                     "DestroyGameUI", "DeleteTalkWaitList", "DestroyGameAI", "DeleteAIHelper", "UnmountMapFolder",
                     "UnloadTranslations", "DeleteFog", "DeleteTeamStatus", "DeleteHealthBars", "DestroyGameView",
                     "DeletePathfinder", "DeleteShaderCache", "DeleteMap", "DeleteUnitBonuses",
                     "ClearNameRegistries", "DeleteArmies", "DeleteMusic", "ClearWheels", "DeleteCodeStore",
                     "DeleteConversations", "DeleteConvRegistries", "UnmountGameFolder"};

const Names UNLOAD_DATA = {"DeleteGameServices", "ReleaseShotState", "DeleteWheels"};

TEST_F(GameWorldTest, AGameLivesThroughItsStepsInOrder) {
  struct Case {
    const char* name;
    i32 loading;
    const Names* init;
  };
  const Case cases[] = {{"new game", 0, &INIT_NEW}, {"saved game", 1, &INIT_LOADING}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.steps.clear();
    auto game = MakeGame();
    ASSERT_EQ(game->LoadGameData(), nullptr);
    EXPECT_EQ(log.steps, LOAD_DATA);
    TVXGameSingleSettings settings = Settings();
    settings.loading = c.loading;
    size_t mark = log.steps.size();
    ASSERT_EQ(game->Init(settings), nullptr);
    EXPECT_EQ(StepsFrom(mark), *c.init);
    // The view and the fog are the game's own; the local player plays in a
    // new game.
    EXPECT_NE(g_VisibleManager, nullptr);
    EXPECT_NE(game->GetConsole(), nullptr);
    ASSERT_NE(game->GetFog(), nullptr);
    EXPECT_EQ(g_Fog, game->GetFog());
    if (!c.loading) {
      ASSERT_NE(game->GetLocalPlayer(), nullptr);
      EXPECT_EQ(game->GetLocalPlayer()->status, PLAYER_STATUS_PLAYING);
    }
    EXPECT_EQ(game->worldCreated, 1);

    mark = log.steps.size();
    ASSERT_EQ(game->Close(), nullptr);
    EXPECT_EQ(StepsFrom(mark), CLOSE);
    EXPECT_EQ(game->worldCreated, 0);
    EXPECT_EQ(g_VisibleManager, nullptr);
    EXPECT_EQ(g_Fog, nullptr);
    EXPECT_EQ(game->GetConsole(), nullptr);
    mark = log.steps.size();
    ASSERT_EQ(game->UnloadGameData(), nullptr);
    EXPECT_EQ(StepsFrom(mark), UNLOAD_DATA);
  }
}

// A unit's player-colour pixels take its owner's own colour, not the colour
// of its slot number, in a new game and a loaded one; the two neutral
// players past the slots take the table's last colour, and the shades go
// with the world.
TEST_F(GameWorldTest, PlayerColourImagesDrawInTheirOwnersColours) {
  u32 savedColours[PLAYER_COLOR_COUNT];
  std::copy(std::begin(g_PlayerColors), std::end(g_PlayerColors), savedColours);
  ASSERT_EQ(constants.SetString("PlayerColors", "id13", "200, 40, 160"), nullptr);
  // A player-colour palette: its first 64 entries are placeholders.
  CPalette palette;
  ASSERT_EQ(palette.SetSize(256), nullptr);
  for (u32 i = 0; i < 256; ++i) ASSERT_EQ(palette.SetEntry(i, 0x808080u), nullptr);
  ASSERT_EQ(palette.Build555Table(), nullptr);
  const auto drawnShades = [&palette](i32 owner) {
    TVXDrawEffects effects;
    effects.Add(EFFECT_PLAYER, owner);
    const u16* table = g_PaletteShaderCache->Get(effects, palette, true);
    return std::vector<u16>(table, table + SHADE_COUNT);
  };
  const auto shadesOf = [](u16 colour) {
    std::vector<u16> shades(SHADE_COUNT);
    MakeColourShades(colour, shades.data());
    return shades;
  };
  struct Case {
    const char* name;
    i32 loading;
  };
  for (const Case c : {Case{"new game", 0}, Case{"saved game", 1}}) {
    SCOPED_TRACE(c.name);
    auto game = MakeGame();
    ASSERT_EQ(game->LoadGameData(), nullptr);
    TVXGameSingleSettings settings = Settings();
    settings.loading = c.loading;
    // Player 1 wears colour 5, player 2 colour 0: neither is its slot's.
    settings.playerdata[1].color = PlayerSlotColour(5);
    settings.playerdata[2].color = PlayerSlotColour(0);
    ASSERT_EQ(game->Init(settings), nullptr);
    ASSERT_NE(g_PaletteShaderCache, nullptr);
    EXPECT_EQ(drawnShades(1), shadesOf(static_cast<u16>(PlayerSlotColour(5))));
    EXPECT_EQ(drawnShades(2), shadesOf(static_cast<u16>(PlayerSlotColour(0))));
    const u16 neutral = ColourTo555(g_PlayerColors[PLAYER_COLOR_COUNT - 1]);
    EXPECT_EQ(neutral, ColourTo555(0xC828A0u));
    for (u32 n : {14u, 15u}) {
      EXPECT_EQ(game->GetPlayer(n)->color, neutral);
      EXPECT_EQ(drawnShades(static_cast<i32>(n)), shadesOf(neutral));
    }
    // A colour changed in play shows once pushed.
    game->GetPlayer(1)->color = PlayerSlotColour(9);
    game->GetPlayer(1)->MakeShades();
    game->PushPlayerShades();
    EXPECT_EQ(drawnShades(1), shadesOf(static_cast<u16>(PlayerSlotColour(9))));
    ASSERT_EQ(game->Close(), nullptr);
    EXPECT_EQ(g_PaletteShaderCache, nullptr);
    ASSERT_EQ(game->UnloadGameData(), nullptr);
  }
  std::copy(std::begin(savedColours), std::end(savedColours), g_PlayerColors);
}

// The sound system of a world's music: always on, never busy.
class TWorldMusic final : public IVXMusicPlayer {
 public:
  bool MusicEnabled() override { return true; }
  TErrorId PlayMusic(const char* path) override {
    played.emplace_back(path);
    return nullptr;
  }
  std::vector<std::string> played;
};

// The world's creation makes and starts the playlist on the real-time wheel;
// its teardown ends it.
TEST_F(GameWorldTest, TheWorldPlaysMusicFromItsPlaylist) {
  dir.Write("music/theme.ogg", "track");
  dir.Write("music/_menu.ogg", "the menu's own");
  TWorldMusic music;
  const TServiceRegistration<IVXMusicPlayer> musicRegistration(g_MusicPlayer, music);
  auto game = MakeGame();
  ASSERT_EQ(game->LoadGameData(), nullptr);
  TVXGameSingleSettings settings = Settings();
  ASSERT_EQ(game->Init(settings), nullptr);
  const CVXMusicPlaylist* playlist = game->GetMusicPlaylist();
  ASSERT_NE(playlist, nullptr);
  EXPECT_EQ(playlist->GetTracks(), std::vector<std::string>{"music/theme.ogg"});
  ASSERT_NE(playlist->FindThread(MUSIC_THREAD_ID), nullptr);
  game->GetGameTime().gametime = MUSIC_START_GAME_TIME + 1;
  ThreadManager& wheel = game->GetTimers().realTimeManager;
  // The first look is due at once; the next one 2000 ms on.
  (void)wheel.AdvanceTo(wheel.CurrentTime);
  EXPECT_EQ(music.played, std::vector<std::string>{"music/theme.ogg"});
  ASSERT_NE(playlist->FindThread(MUSIC_THREAD_ID), nullptr);
  EXPECT_EQ(playlist->FindThread(MUSIC_THREAD_ID)->time, wheel.CurrentTime + MUSIC_CHECK_INTERVAL);
  ASSERT_EQ(game->Close(), nullptr);
  EXPECT_EQ(game->GetMusicPlaylist(), nullptr);
  EXPECT_FALSE(wheel.AdvanceTo(wheel.CurrentTime + 10 * MUSIC_CHECK_INTERVAL));
  EXPECT_EQ(music.played.size(), 1u);
  ASSERT_EQ(game->UnloadGameData(), nullptr);
}

TEST_F(GameWorldTest, AFailingStepEndsItsOperation) {
  enum Op { LOAD_GAME_DATA, INIT, INIT_LOADING_SAVE };
  struct Case {
    const char* name;
    Op op;
    EVXGameStep failAt;
    TErrorId want;
    const char* lastStep;  // the last step run
  };
  const Case cases[] = {
      {"attack bonuses", LOAD_GAME_DATA, EVXGameStep::LoadAttackBonuses, ERR_NOTFOUND, "LoadAttackBonuses"},
      {"script classes", LOAD_GAME_DATA, EVXGameStep::LoadScriptClasses, ERR_NOTFOUND, "LoadScriptClasses"},
      {"command maps are only logged", LOAD_GAME_DATA, EVXGameStep::ResolveCmdMaps, nullptr, "CompilePathfinderInit"},
      {"console keys are ignored", LOAD_GAME_DATA, EVXGameStep::LoadConsoleKeys, nullptr, "CompilePathfinderInit"},
      {"pathfinder script", LOAD_GAME_DATA, EVXGameStep::CompilePathfinderInit, ERR_WHATAMESS,
       "CompilePathfinderInit"},
      {"game folder", INIT, EVXGameStep::MountGameFolder, ERR_NOTFOUND, "MountGameFolder"},
      {"game folder of a saved game", INIT_LOADING_SAVE, EVXGameStep::MountGameFolder, ERR_MAPNOTTHESAME,
       "MountGameFolder"},
      {"environment", INIT, EVXGameStep::ReadEnvironment, ERR_NOTFOUND, "ReadEnvironment"},
      {"map folder", INIT, EVXGameStep::MountMapFolder, ERR_NOTFOUND, "MountMapFolder"},
      {"game view", INIT, EVXGameStep::CreateGameView, ERR_NOTFOUND, "CreateGameView"},
      {"game panels", INIT, EVXGameStep::CreateGameUI, ERR_NOTFOUND, "CreateGameUI"},
  };
  struct TErrorShown : IVXGameParts {
    std::string text;
    void ShowGameError(const char* shown) override { text = shown; }
  };
  TServiceScope<IVXGameParts, TErrorShown> parts(g_GameParts);
  std::string& shownError = parts.impl.text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.steps.clear();
    log.failAt = c.failAt;
    shownError.clear();
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    settings.loading = c.op == INIT_LOADING_SAVE;
    const TErrorId got = c.op == LOAD_GAME_DATA ? game->LoadGameData() : game->Init(settings);
    EXPECT_EQ(got, c.want);
    ASSERT_FALSE(log.steps.empty());
    EXPECT_EQ(log.steps.back(), c.lastStep);
    EXPECT_EQ(shownError.empty(), c.want != ERR_MAPNOTTHESAME);
    if (c.want == ERR_MAPNOTTHESAME) {
      EXPECT_NE(shownError.find("(games/sample.bfzp)"), std::string::npos) << shownError;
    }
    // Whatever was made goes with the teardown.
    (void)game->Close();
    (void)game->UnloadGameData();
    EXPECT_EQ(g_VisibleManager, nullptr);
  }
}

TEST_F(GameWorldTest, TheDataLoadReadsTheItemsAndTheAttackBonusesOfTheLoadedClasses) {
  // A folder without class files loads as no classes at all.
  std::filesystem::create_directories("data/classes");
  std::ofstream("data/classes/readme.txt") << "no classes here";
  CVXSCRegistry registry;
  ASSERT_EQ(registry.LoadAll("data/classes"), nullptr);
  CVXSCRegistry* previous = g_SCRegistry;
  g_SCRegistry = &registry;
  auto game = MakeGame();
  // No items file: the load stops at its step with the reader's error.
  std::filesystem::remove("data/items.xml");
  log.steps.clear();
  EXPECT_NE(game->LoadGameData(), nullptr);
  ASSERT_FALSE(log.steps.empty());
  EXPECT_EQ(log.steps.back(), "LoadItems");
  std::ofstream("data/items.xml") << "<items/>";
  // No bonus file: the load stops at its step with the reader's error.
  log.steps.clear();
  EXPECT_NE(game->LoadGameData(), nullptr);
  ASSERT_FALSE(log.steps.empty());
  EXPECT_EQ(log.steps.back(), "LoadAttackBonuses");
  // A file read (its rows name no class here) lets it go on.
  std::ofstream("data/bonus.xml") << R"(<b><bonus attacker="A" defender="B" bonus="150"/></b>)";
  // No formations file: the load stops at the formations.
  log.steps.clear();
  EXPECT_NE(game->LoadGameData(), nullptr);
  ASSERT_FALSE(log.steps.empty());
  EXPECT_EQ(log.steps.back(), "LoadFormations");
  std::ofstream("data/formations.xml") << R"(<f><Default Name="Line"/><FormationClass Name="Line"/></f>)";
  log.steps.clear();
  EXPECT_EQ(game->LoadGameData(), nullptr);
  EXPECT_EQ(log.steps, LOAD_DATA);
  EXPECT_EQ(g_AttackBonusTable.GetPairCount(), 0u);
  EXPECT_NE(g_FormationTable.Find("Line"), nullptr);
  g_FormationTable.Clear();
  g_SCRegistry = previous;
}

TEST_F(GameWorldTest, GameAndMapFolders) {
  // The folders are the game's own; the pack's map has no files to load.
  gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
    claimed = IsWorldFileStep(step);
    return TErrorId{nullptr};
  };
  MakeGamePack("games/sample.BFZP", {{"game.xml", "<game/>"},
                                     {"Maps/meadow/map.xml", R"(<map name="Meadow"/>)"},
                                     {"Maps/hills/map.xml", R"(<map name="Hills"/>)"}});
  auto game = MakeGame();
  EXPECT_EQ(game->MountGameFolder("games/missing"), ERR_FILENOTFOUND);
  ASSERT_EQ(game->MountGameFolder("games/sample"), nullptr);
  EXPECT_EQ(game->gameName, "games/sample");
  EXPECT_EQ(game->GetMaps(), (std::map<std::string, std::string>{{"hills", "Hills"}, {"meadow", "Meadow"}}));
  // A second mount replaces the first (with a warning).
  ASSERT_EQ(game->MountGameFolder("games/sample"), nullptr);

  struct Case {
    const char* name;
    TErrorId want;
  };
  const Case cases[] = {{"meadow", nullptr}, {"hills", nullptr}, {"../meadow", ERR_UNKNOWN}, {"", ERR_UNKNOWN},
                        {"a/b", ERR_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(game->MountMapFolder(c.name), c.want);
    EXPECT_EQ(game->mapName, c.name);
    if (!c.want) {
      TErrorId err = nullptr;
      EXPECT_TRUE(FileOpen("CurrentMap/map.xml", FILE_READ, &err)) << err;
    }
    EXPECT_EQ(game->UnmountMapFolder(), nullptr);
    EXPECT_FALSE(FileOpen("CurrentMap/map.xml", FILE_READ));
  }
  EXPECT_EQ(game->UnmountGameFolder(), nullptr);
  EXPECT_FALSE(FileOpen("CurrentGame/game.xml", FILE_READ));

  // A whole start on the pack, and its close.
  TVXGameSingleSettings settings = Settings();
  ASSERT_EQ(game->Init(settings), nullptr);
  EXPECT_TRUE(FileOpen("CurrentMap/map.xml", FILE_READ));
  ASSERT_EQ(game->Close(), nullptr);
  EXPECT_FALSE(FileOpen("CurrentGame/game.xml", FILE_READ));
}

// A game on a headless desktop: its panels and the pause dialog.
class GamePanelsTest : public GameWorldTest {
 public:
  GamePanelsTest() : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, 800, 600) {}
  void SetUp() override {
    GameWorldTest::SetUp();
    gameSteps->impl.run = &ClaimFolderSteps;
    desktop.reset(MakeWindow<CDesktop>(&osWindow));
    desktop->SetRect(TWinRect{0, 0, 799, 599}, 0, 0);
    g_Desktop = desktop.get();
    ASSERT_EQ(constants.SetInt("HelpText", "x", 10), nullptr);
    ASSERT_EQ(constants.SetInt("HelpText", "y", -30), nullptr);
  }
  void TearDown() override {
    ClosePauseMenuDialog();
    g_Desktop = nullptr;
    desktop.reset();
    GameWorldTest::TearDown();
  }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CHeadlessApp app;
  CHeadlessWindow osWindow;
  std::unique_ptr<CDesktop> desktop;
};

TEST_F(GamePanelsTest, PanelsComeAndGoWithTheWorld) {
  struct Case {
    const char* name;
    i32 darkRect;
    bool haveHelpY;
    TErrorId want;
  };
  const Case cases[] = {{"with the band", 1, true, nullptr},
                        {"without the band", 0, true, nullptr},
                        {"no help line place", 0, false, ERR_NOTFOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni ini(8, 8);
    ASSERT_EQ(ini.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
    ASSERT_EQ(ini.SetInt("HelpText", "x", 10), nullptr);
    if (c.haveHelpY) {
      ASSERT_EQ(ini.SetInt("HelpText", "y", -30), nullptr);
    }
    ASSERT_EQ(ini.SetInt("HelpText", "DarkRect", c.darkRect), nullptr);
    ASSERT_EQ(ini.SetInt("HelpText", "DarkH", 20), nullptr);
    auto game = MakeGame();
    game->constants = &ini;
    TVXGameSingleSettings settings = Settings();
    const TErrorId err = game->Init(settings);
    EXPECT_EQ(err, c.want);
    if (!err) {
      ASSERT_NE(g_MapWnd, nullptr);
      TWinRect own;
      g_MapWnd->GetRect(&own);
      EXPECT_EQ(own.top, 80);
      EXPECT_EQ(own.bottom, 599 - 54);
      ASSERT_NE(g_StatusLine, nullptr);
      EXPECT_EQ(g_StatusLine->GetViewPos().x, 800 - 400);
      EXPECT_EQ(g_StatusLine->GetViewPos().y, (599 - 54 - 80 + 1) - 40);
      ASSERT_NE(game->GetHelpText(), nullptr);
      EXPECT_EQ(game->GetHelpText()->GetViewPos().x, 10);
      // The status line shows the counters only while asked to.
      g_ShowFps = 1;
      game->UpdateStatusLine(now + 5000);
      EXPECT_EQ(std::string(g_StatusLine->GetText()).rfind("F:", 0), 0u);
      g_ShowFps = 0;
      game->UpdateStatusLine(now + 10000);
      EXPECT_STREQ(g_StatusLine->GetText(), "");
      // The band hides on request; without one nothing happens.
      game->HideDarkRect(1);
      game->HideDarkRect(0);
    }
    ASSERT_EQ(game->Close(), nullptr);
    EXPECT_EQ(g_MapWnd, nullptr);
    EXPECT_EQ(g_StatusLine, nullptr);
  }
}

TEST_F(GamePanelsTest, ThePauseDialog) {
  auto game = MakeGame();
  TVXGameSingleSettings settings = Settings();
  ASSERT_EQ(game->Init(settings), nullptr);
  game->Resume(0);
  ASSERT_EQ(game->IsPaused(), 0);
  EXPECT_EQ(game->IsPauseMenuShown(), 0);

  game->TogglePause(0);
  EXPECT_EQ(game->IsPaused(), 1);
  ASSERT_NE(g_PauseMenu, nullptr);
  EXPECT_EQ(game->IsPauseMenuShown(), 1);
  // Centred on the desktop.
  TWinRect own;
  g_PauseMenu->GetRect(&own);
  EXPECT_LE(std::abs((own.left + own.right) / 2 - 799 / 2), 1);
  EXPECT_LE(std::abs((own.top + own.bottom) / 2 - 599 / 2), 1);
  // Pausing again opens nothing new.
  CVXPauseMenu* first = g_PauseMenu;
  EXPECT_EQ(game->SetPaused(1), 1);
  EXPECT_EQ(g_PauseMenu, first);

  // P on the dialog resumes the game on its next frame.
  g_PauseMenu->OnKey(UIM_KEYDOWN, 'P', 0);
  EXPECT_EQ(game->IsPaused(), 1);
  now += 10;
  ASSERT_EQ(game->UpdateFrame(), nullptr);
  EXPECT_EQ(game->IsPaused(), 0);
  EXPECT_EQ(g_PauseMenu, nullptr);

  // With seven windows on the desktop the game pauses without the dialog.
  std::vector<std::unique_ptr<CWindow>> windows;
  const TWinRect small{0, 0, 9, 9};
  for (CWindow* w = desktop->GetFirstChild(); w; w = w->GetNextSibling()) windows.emplace_back(nullptr);
  while (windows.size() < 7) {
    windows.emplace_back(MakeWindow<CWindow>(desktop.get(), &small, 0));
  }
  EXPECT_EQ(game->SetPaused(1), 0);
  EXPECT_EQ(game->IsPaused(), 1);
  EXPECT_EQ(g_PauseMenu, nullptr);
  EXPECT_EQ(game->SetPaused(0), 0);
  ASSERT_EQ(game->Close(), nullptr);
}

}  // namespace

namespace {

// Computer players get names of their people's list, drawn with the
// synchronised generator; every machine names alike.
TEST_F(GameWorldTest, ComputerPlayersAreNamedFromTheirPeoplesList) {
  ASSERT_EQ(constants.SetInt("GamePlay", "RomanNames", 3), nullptr);
  for (const char* key : {"RName000", "RName001", "RName002"}) {
    ASSERT_EQ(constants.SetString("GamePlay", key, key + 1), nullptr);
  }
  auto start = [&](Names* names) {
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    settings.syncseed = 77;
    for (i32 n : {1, 2, 3, 4}) {
      settings.playerdata[n].real = 1;
      settings.playerdata[n].race = rRoman;
      settings.playerdata[n].name.clear();
    }
    settings.playerdata[2].name = "Named";
    settings.playerdata[4].race = rIberian;  // no list: only the mark
    ASSERT_EQ(game->Init(settings), nullptr);
    for (i32 n : {0, 1, 2, 3, 4}) names->push_back(game->GetPlayer(static_cast<u32>(n))->playername);
    ASSERT_EQ(game->Close(), nullptr);
  };
  Names first, second;
  start(&first);
  start(&second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], "Player 1");  // not a computer player: as its slot gave it
  EXPECT_EQ(first[2], "Named");
  EXPECT_EQ(first[4], " (AI)");
  // Two computer players of one people never share a name while free ones
  // are left.
  for (i32 n : {1, 3}) EXPECT_TRUE(first[n] == "Name000 (AI)" || first[n] == "Name001 (AI)" || first[n] == "Name002 (AI)") << first[n];
  EXPECT_NE(first[1], first[3]);
}

// The desktop shows nothing of a started game until its first tick ran.
TEST_F(GamePanelsTest, TheDesktopHoldsStillUntilTheFirstTick) {
  struct Case {
    const char* name;
    u32 editor;
    bool conversation, transport;
    bool revealedAtOnce;
  };
  static bool s_Conversation = false, s_Transport = false;
  const Case cases[] = {
      {"a single game waits for game time 2", 0, false, false, false},
      {"the editor", 1, false, false, true},
      {"a conversation is open", 0, true, false, true},
      {"over the network", 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_test::TWorldModeScope worldMode(g_WorldMode);
    worldMode.impl.editor = c.editor != 0;
    s_Conversation = c.conversation;
    s_Transport = c.transport;
    struct TRevealers : IVXGameParts {
      bool ConversationOpen() override { return s_Conversation; }
      bool TransportExists() override { return s_Transport; }
    };
    TServiceScope<IVXGameParts, TRevealers> parts(g_GameParts);
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    ASSERT_EQ(game->Init(settings), nullptr);
    EXPECT_TRUE(desktop->HasStyle(DS_SUSPENDED));
    EXPECT_EQ(g_FirstDrawTick, 1u);
    game->Resume(0);
    // The first frame starts the first tick at game time 0.
    ASSERT_EQ(game->UpdateFrame(), nullptr);
    EXPECT_EQ(game->GetGameTimeNow(), 0u);
    EXPECT_EQ(!desktop->HasStyle(DS_SUSPENDED), c.revealedAtOnce);
    // The desktop shows on the first frame that starts past game time 1.
    for (u32 frame = 0; frame < 100 && desktop->HasStyle(DS_SUSPENDED); ++frame) {
      const u32 before = game->GetGameTimeNow();
      now += 5;
      ASSERT_EQ(game->UpdateFrame(), nullptr);
      EXPECT_EQ(!desktop->HasStyle(DS_SUSPENDED), before > 1) << before;
    }
    EXPECT_FALSE(desktop->HasStyle(DS_SUSPENDED));
    // The first-draw tick keeps within 2 of the game time the frame starts at.
    for (u32 frame = 0; frame < 3; ++frame) {
      now += 40;
      const u32 before = game->GetGameTimeNow();
      ASSERT_EQ(game->UpdateFrame(), nullptr);
      EXPECT_LE(g_FirstDrawTick - before, 2u);
    }

    // Close lets go of the desktop also when it was still held.
    desktop->ModifyStyle(DS_SUSPENDED, 0, 0);
    ASSERT_EQ(game->Close(), nullptr);
    EXPECT_FALSE(desktop->HasStyle(DS_SUSPENDED));
  }
}

// On a generated map the view starts on the local player's first town hall.
struct TTownhallWorld {
  struct TSettlement {
    i32 owner;
    const CVXScriptClass* centre;
    TPoint pos;
  };
  static inline std::vector<TSettlement> settlements;
  static inline std::vector<std::unique_ptr<CVXPlayer>> owners;
  // The folder steps make no map: the settlements' map stands in for one
  // while the game centres its view.
  static inline std::unique_ptr<CVXMap> map;
  // The settlements and their central buildings come after the start reset
  // the handle table, in the map's settlement list as a map file puts them.
  static TErrorId Hook(EVXGameStep step, bool& claimed) {
    (void)ClaimFolderSteps(step, claimed);
    if (step != EVXGameStep::CentreOnTownhall) return nullptr;
    map = std::make_unique<CVXMap>(16384);
    g_CurrentMap = map.get();
    for (const TSettlement& s : settlements) {
      auto settlement = std::make_unique<CVXSettlement>();
      owners.push_back(std::make_unique<CVXPlayer>());
      owners.back()->ID = s.owner;
      settlement->owner = owners.back().get();
      if (s.centre) {
        // Placed on the map, which deletes it.
        auto* building = new CVXMapObj(const_cast<CVXScriptClass*>(s.centre), THandleKind::SYNC);
        building->SetPosition(s.pos, false, false);
        settlement->centralBuilding = building->handle;
      }
      g_CurrentMap->GetSettlements().push_back(std::move(settlement));
    }
    return nullptr;
  }
};

TEST_F(GamePanelsTest, AGeneratedMapStartsOnTheLocalTownhall) {
  CVXSCRegistry classes;
  // Kinds by name are asked of the running registry.
  struct TClassesScope {
    CVXSCRegistry* previous = g_SCRegistry;
    ~TClassesScope() { g_SCRegistry = previous; }
  } classesScope;
  g_SCRegistry = &classes;
  auto add = [&](const char* name, CVXScriptClass* parent) {
    auto made = std::make_unique<CVXScriptClass>();
    made->name = name;
    made->parent = parent;
    return &classes.AddClass(std::move(made));
  };
  CVXScriptClass* base = add("BaseTownhall", nullptr);
  const CVXScriptClass* hall = add("RomanTownhall", base);
  const CVXScriptClass* farm = add("Farm", nullptr);
  const TPoint wanted{5000, 3000};
  struct Case {
    const char* name;
    std::vector<TTownhallWorld::TSettlement> settlements;
    // The local player's start point (where the generator put its stronghold).
    TPoint start;
    bool centred;
  };
  const Case cases[] = {
      {"the first own town hall", {{1, hall, {900, 900}}, {0, farm, {700, 700}}, {0, nullptr, {0, 0}},
                                   {0, hall, wanted}, {0, base, {8000, 8000}}}, {600, 600}, true},
      {"no own town hall", {{1, hall, wanted}, {0, farm, {700, 700}}}, {600, 600}, false},
      {"no own town hall: the start point", {{1, hall, {900, 900}}, {0, farm, {700, 700}}}, wanted, true},
  };
  gameSteps->impl.run = &TTownhallWorld::Hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTownhallWorld::settlements = c.settlements;
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    settings.random = 1;
    settings.playerdata[settings.GetStartPlayer()].startx = c.start.x;
    settings.playerdata[settings.GetStartPlayer()].starty = c.start.y;
    const TErrorId started = game->Init(settings);
    g_CurrentMap = nullptr;
    ASSERT_EQ(started, nullptr);
    ASSERT_NE(g_VisibleManager, nullptr);
    const TRect& view = g_VisibleManager->GetViewRect();
    const TPoint target = CVXVisibleManager::MapToScreen(wanted.x, wanted.y);
    // The view's left edge is aligned to 4 pixels.
    const bool centred = std::abs((view.left + view.right) / 2 - target.x) <= 4 &&
                         std::abs((view.top + view.bottom) / 2 - target.y) <= 1;
    EXPECT_EQ(centred, c.centred);
    ASSERT_EQ(game->Close(), nullptr);
    TTownhallWorld::map.reset();
    TTownhallWorld::owners.clear();
  }
}

}  // namespace
