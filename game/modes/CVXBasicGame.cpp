#include "game/modes/CVXBasicGame.h"

#include <optional>
#include <span>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "engine/render/Blink.h"
#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/HealthBars.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ViewLocalState.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/modes/ActionShortcuts.h"
#include "game/modes/ComputerPlayerNames.h"
#include "game/modes/ControlTypes.h"
#include "game/modes/GameAI.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/GameDefeatParts.h"
#include "game/modes/GameShell.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/SeasonNames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/sound/CVXAmbientSound.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CProfiler.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CWin32App.h"

#include "zovm/base/SyncGuard.h"

TService<IVXGameParts> g_GameParts;
TService<IVXConversationWindows> g_ConversationWindows;
CVXBasicGame* g_Game = nullptr;
u32 g_FirstDrawTick = 0;
i32 g_ShowFps = 0;
// The map window follows what the view state names: one record, so a
// loaded game follows on.
u16& g_FollowedUnit = g_ViewLocal.followHandle;
i32 g_ViewLocked = 0;

namespace {

constexpr char ACTION_SHORTCUTS_FILE[] = "data/vxAction.xml";
// The message box of errors shown during a game, and its text control.
constexpr char GAME_ERROR_BOX[] = "MenuIni/TransErr.ini";
constexpr u32 GAME_ERROR_TEXT_ID = 666;
// The script-thread slot and interval of a console script that waits.
constexpr i32 CONSOLE_SCRIPT_SLOT = 8;
constexpr i32 CONSOLE_SCRIPT_INTERVAL = 100;
// Handles below this are synchronised.
constexpr u32 FIRST_LOCAL_HANDLE = 50000;

bool IsIdentifier(const char* text) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(text[0])) return false;
  for (const char* p = text + 1; *p; ++p) {
    if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
  }
  return true;
}

i32 ClampSpeed(i32 speed) {
  if (speed < MIN_GAME_SPEED) return MIN_GAME_SPEED;
  return speed > MAX_GAME_SPEED ? MAX_GAME_SPEED : speed;
}

// The renderer's season questions: terrain texture names and the minimap's
// pictures follow the published game's season.
std::string SeasonTextureName(const std::string& name) {
  char* translated = g_Game ? g_Game->TranslateSeason(name.c_str()) : nullptr;
  if (!translated) return {};
  std::string out = translated;
  GetDefaultPtrPool()->Free(translated);
  return out;
}

// The season's texture names for the terrain types while a game lives.
class TSeasonTextureNames final : public IVXTerrainTypeNames {
 public:
  std::string TranslateName(const std::string& name) override { return SeasonTextureName(name); }
};
TSeasonTextureNames g_SeasonTextureNames;
std::optional<TServiceRegistration<IVXTerrainTypeNames>> g_SeasonTextureNamesRegistration;

// What the minimap asks of the game: the season's name and the minimap's
// notice (a message command of the local player, run by the pump with the
// other commands, so every machine and the replay see it). The fog and the
// console keep their defaults until the game has them.
class TGameMiniMapHost final : public IVXMiniMapHost {
 public:
  const char* SeasonName() override {
    const i32 season = g_Game ? g_Game->gameData.season : 0;
    return season > 0 && season < SEASON_COUNT ? ::SeasonName(season) : nullptr;
  }
  void PostNotice(const char* text) override {
    CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    if (!local || !text) return;
    auto command = std::make_unique<CVXCmdMessage>();
    command->Init(local->ID);
    command->message = text;
    (void)g_Game->PostCommand(std::move(command));
  }
};
TGameMiniMapHost g_GameMiniMapHost;
std::optional<TServiceRegistration<IVXMiniMapHost>> g_GameMiniMapHostRegistration;

// The classes pick their pictures by the published game's season.
class TGameSeason final : public IVXGameSeason {
 public:
  i32 Season() override { return g_Game ? g_Game->gameData.season : 0; }
};
TGameSeason g_GameSeasonAnswer;
std::optional<TServiceRegistration<IVXGameSeason>> g_GameSeasonRegistration;

// The classes look their entities up again: the season may have changed,
// and the entity cache may be emptied after the world goes.
void ResetClassEntities() {
  if (g_SCRegistry) g_SCRegistry->ResetEntities();
}

}  // namespace

u32 IVXGameParts::ProfilerStarted() { return g_Profiler && g_Profiler->IsRunning() ? 1u : 0u; }

void IVXGameParts::ShowGameError(const char* text) {
  // Nobody would close the box of a scripted run: the error ends it.
  if (FailUnattendedRun(text)) return;
  CWin32App* app = g_GameShell->OSApp();
  if (g_Desktop && app) {
    (void)UIMessageBox(app, GAME_ERROR_BOX, text, GAME_ERROR_TEXT_ID, nullptr, GameControlTypes, nullptr);
    return;
  }
  GameLogLine(text);
}

CVXBasicGame::CVXBasicGame() {
  for (i32 n = 0; n < PLAYER_COUNT; ++n) players[n].Init(n);
  LoadActionShortcuts(ACTION_SHORTCUTS_FILE);
  normalRandom.Randomize();
  // The game frees the party list itself.
  party.owned = 1;
  osClock = [] {
    CWin32App* app = g_GameShell->OSApp();
    return app ? app->GetTime() : 0u;
  };
  gameTime.links.localWheel = &timers.asyncManager;
  gameTime.links.syncWheel = &timers.syncManager;
  gameTime.links.recordedTicks = &cmdPump;
  gameTime.links.feeding = &mapFeeding;
  g_Game = this;
  g_GameTimers = &timers;
  commandServices = std::make_unique<CVXGameCommandServices>(*this);
  defeatParts = std::make_unique<CVXGameDefeatParts>();
  g_ScriptStateHash = &g_GameHashes.scriptstate;
  g_SeasonTextureNamesRegistration.emplace(g_TerrainTypeNames, g_SeasonTextureNames);
  g_GameMiniMapHostRegistration.emplace(g_MiniMapHost, g_GameMiniMapHost);
  g_GameSeasonRegistration.emplace(g_GameSeason, g_GameSeasonAnswer);
}

CVXBasicGame::~CVXBasicGame() {
  // A game that goes without Close takes its map and what it made with it.
  healthBars.reset();
  DeleteMap();
  if (g_TerrainTypes == terrainTypes.get()) g_TerrainTypes = nullptr;
  DeleteGameServices();
  // Panels the game made and still holds go before the view they sit on.
  if (mapWnd) {
    delete g_MiniMap;
    DestroyStatusLine();
  }
  if (g_Game == this) {
    g_Game = nullptr;
    g_SeasonTextureNamesRegistration.reset();
    g_GameMiniMapHostRegistration.reset();
    g_GameSeasonRegistration.reset();
    defeatParts.reset();
    commandServices.reset();
  }
  if (g_GameTimers == &timers) g_GameTimers = nullptr;
  if (g_ScriptStateHash == &g_GameHashes.scriptstate) g_ScriptStateHash = nullptr;
}

bool CVXBasicGame::IsPlayingBack() const { return IsReplayPlayback(); }

const CHashIni* CVXBasicGame::Constants() const { return constants ? constants : g_GameShell->Constants(); }

CVXPlayer* CVXBasicGame::GetPlayer(u32 index) {
  return index < static_cast<u32>(PLAYER_COUNT) ? &players[index] : nullptr;
}

int CVXBasicGame::FogOn() {
  const int previous = fogOfWar;
  if (!fogOfWar) {
    ShowFogLayers();
    fogOfWar = 1;
  }
  return previous;
}

int CVXBasicGame::FogOff() {
  const int previous = fogOfWar;
  if (fogOfWar) {
    HideFogLayers();
    fogOfWar = 0;
  }
  return previous;
}

void CVXBasicGame::SetLocalPlayer(u32 index) {
  localPlayer = GetPlayer(index);
  TellLocalPlayerChanged(localPlayer ? localPlayer->ID : -1);
}

char* CVXBasicGame::TranslateSeason(const char* text) const { return ::TranslateSeason(text, gameData.season); }

u16 CVXBasicGame::GetWhiteMarkerColor() const {
  return gameData.season == SEASON_OF_WINTER ? MARKER_WHITE_WINTER : MARKER_WHITE;
}

void CVXBasicGame::PushPlayerShades() {
  if (!g_PaletteShaderCache) return;
  for (i32 n = 0; n < PLAYER_COUNT; ++n) g_PaletteShaderCache->SetPlayerShades(n, players[n].shades);
  g_PaletteShaderCache->Reset();
}

void CVXBasicGame::UpdateStatusLine(u32 now) {
  if (now - lastPrintTime <= STATUS_LINE_INTERVAL) return;
  // Hundredths of a frame per second; wide, so long runs do not wrap.
  fps = static_cast<u32>(static_cast<u64>(frame - lastPrintFrame) * 100000 / (now - lastPrintTime));
  statusText.clear();
  AppendFormat(statusText, "F:%u.%02u M:%uK T:%u Pr:%u PF:%u A:%d", fps / 100, fps % 100, 0u,
               gameTime.GetTickLength(), g_GameParts->ProfilerStarted(),
               g_GameParts->TakeRecastCount(), 0);
  const char* shown = g_ShowFps ? statusText.c_str() : "";
  if (g_StatusLine) g_StatusLine->SetText(shown);
  lastPrintTime = now;
  lastPrintFrame = frame;
}

int CVXBasicGame::SetPaused(int flag) {
  if (gameOver && !IsReplayPlayback()) return 0;
  const int wanted = flag ? 1 : 0;
  if (gameTime.paused == wanted) return wanted;
  if (wanted) {
    gameTime.Pause();
    return ShowPauseMenu() ? 1 : 0;
  }
  gameTime.Resume();
  ClosePauseMenu();
  return 0;
}

void CVXBasicGame::Quit() {
  if (CWin32App* app = g_GameShell->OSApp()) app->Quit();
}

namespace {

// The words of g_GameHashes that the world and the fire points fold into
// their own globals.
struct TWorldHashWord {
  u32 TVXGameHashes::*word;
  u32* world;
};
const TWorldHashWord WORLD_HASH_WORDS[] = {
    {&TVXGameHashes::slots, &g_PosSyncHash},
    {&TVXGameHashes::pathfinder, &g_PathSyncHash},
    {&TVXGameHashes::exploration, &g_ExploreSyncHash},
    {&TVXGameHashes::extra, &g_FireSmokeSyncHash},
};

}  // namespace

TErrorId CVXBasicGame::Init(TVXBasicGameSettings& settings) {
  fogOfWar = settings.fogofwar;
  g_ViewLocked = 0;
  g_GameHashes.Clear();
  for (const TWorldHashWord& w : WORLD_HASH_WORDS) *w.world = 0;
  timers.syncManager.SetChecksumTarget(&g_GameHashes.threads);
  (void)RunGameStep(EVXGameStep::ResetHandles, [] {
    HandleTableReset();
    return TErrorId{nullptr};
  });
  g_FollowedUnit = 0xFFFF;
  // A generated map has no game folder: its map is made in CreateWorld.
  if (TErrorId err = RunGameStep(EVXGameStep::MountGameFolder, [&] {
        return settings.random ? TErrorId{nullptr} : MountGameFolder(settings.gamepath.c_str());
      })) {
    if (settings.loading) {
      ReportMissingGame(settings.gamepath);
      return ERR_MAPNOTTHESAME;
    }
    return err;
  }
  gameData = settings.gamedata;
  animations = settings.animatedecors;
  difficulty = settings.difficulty;
  if (!settings.loading) {
    if (TErrorId err = RunGameStep(EVXGameStep::ReadEnvironment, [] {
          // A game folder without an initial environment starts with an empty one.
          const TErrorId read = g_Environment ? g_Environment->LoadInitial(INITIAL_ENVIRONMENT_FILE) : nullptr;
          if (!read || read == ERR_NOTFOUND) return TErrorId{nullptr};
          // The start ends here: the log says which file stopped it and why.
          CLog& log = GetLog();
          if (log.enabled) log.PrintLine("%s: %s", INITIAL_ENVIRONMENT_FILE, read);
          return read;
        })) {
      return err;
    }
  }
  (void)RunGameStep(EVXGameStep::ResetComputerNames, [] {
    ResetComputerPlayerNames();
    return TErrorId{nullptr};
  });
  // One draw for every player slot, used or not, keeps every machine's
  // generator in step; the first eight slots may ask for a random people.
  // A computer player without a name gets one of its people's. The editor
  // keeps a scenario's Random and Mutable people (and so the empty name) as
  // the user set them: the draw belongs to the game that starts from it. A
  // map generated in the editor is built for the people drawn.
  const bool keepUndrawn = g_WorldMode->IsEditor() && !settings.random;
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    players[n].Init(n);
    const i32 r = syncRandom.Range(0, 3);
    TVXPlayerData& slot = settings.playerdata[n];
    const bool undrawn = slot.race == rRandom || slot.race == rMutable;
    if (undrawn && keepUndrawn) continue;
    if (static_cast<u32>(n) < RANDOM_MAP_SLOTS && (slot.race == rRandom || (slot.race == rMutable && !g_WorldMode->IsEditor()))) {
      slot.race = r;
      // A slot the generated map leaves out keeps its unused mark.
      if (settings.rmsettings.race[n] != RANDOM_MAP_UNUSED_SLOT) settings.rmsettings.race[n] = static_cast<u8>(r);
    }
    if (slot.real && slot.name.empty()) slot.name = GetComputerPlayerName(slot.race, syncRandom, Constants());
  }
  for (i32 n = 0; n < PLAYER_COUNT; ++n) settings.playerdata[n].CopyToPlayer(players[n], std::span<CVXPlayer>(players));
  if (!settings.loading) {
    SetLocalPlayer(static_cast<u32>(settings.GetStartPlayer()));
  }
  gameOver = 0;
  g_GameEndTick = 0;
  startSettings = &settings;
  const TErrorId err = CreateWorld(GetStartMapName(), settings.loading ? 0 : 1);
  startSettings = nullptr;
  return err;
}

void CVXBasicGame::ReportMissingGame(const std::string& gamePath) {
  std::string pack = gamePath + ".bfzp";
  std::string text = "The map you played this game on when the game was saved (%s1) is missing or has been changed";
  if (g_GameTranslationTable) {
    char buffer[512];
    text = g_GameTranslationTable->Format(buffer, sizeof buffer, text.c_str(), pack.c_str());
  } else {
    text.replace(text.find("%s1"), 3, pack);
  }
  g_GameParts->ShowGameError(text.c_str());
}

bool CVXBasicGame::Loading() const { return startSettings && startSettings->loading; }

TErrorId CVXBasicGame::CreateWorld(const char* newMapName, i32 newGame) {
  const TVXBasicGameSettings defaults;
  const TVXBasicGameSettings& settings = startSettings ? *startSettings : defaults;
  const bool loading = !newGame;
  const bool random = settings.random && !loading;
  if (gameData.season == 0) gameData.season = 1;
  ResetClassEntities();
  if (TErrorId err = RunGameStep(EVXGameStep::LoadTerrainLayers, [&] { return LoadTerrainLayers(); })) return err;
  if (TErrorId err = RunGameStep(EVXGameStep::LoadSeasonDecors, [&] { return LoadSeasonDecors(); })) return err;
  timers.syncManager.CurrentTime = 0;
  timers.realTimeManager.CurrentTime = 0;
  timers.asyncManager.CurrentTime = 0;
  (void)RunGameStep(EVXGameStep::CreateWorldServices, [&] {
    musicPlaylist = std::make_unique<CVXMusicPlaylist>(&timers.realTimeManager, gameTime.gametime, normalRandom,
                                                       g_WorldMode->IsEditor());
    musicPlaylist->Start();
    CreateUnitBonuses();
    // The scenario's own item types; a scenario may have none.
    (void)LoadCustomItems();
    return TErrorId{nullptr};
  });
  if (!g_WorldMode->IsEditor()) (void)RunGameStep(EVXGameStep::CreateArmies);
  (void)RunGameStep(EVXGameStep::LoadTranslations);
  if (loading) {
    if (TErrorId err = RunGameStep(EVXGameStep::CreateEmptyMap, [&] {
          CreateEmptyMap(settings);
          return TErrorId{nullptr};
        })) {
      return err;
    }
  } else {
    (void)RunGameStep(EVXGameStep::CreateNameRegistries, [] {
      CreateNameRegistries();
      return TErrorId{nullptr};
    });
    if (!random) {
      if (TErrorId err = RunGameStep(EVXGameStep::MountMapFolder, [&] { return MountMapFolder(newMapName); })) return err;
    }
    if (settings.random || !gameData.adventure) players[PLAYER_COUNT - 1].control = 3;
    if (TErrorId err = RunGameStep(EVXGameStep::LoadMap, [&] {
          if (random) return GenerateMap(settings.rmsettings);
          const TErrorId loaded = LoadMap();
          if (!loaded) ReplaceMutableSettlementsOfNewGame(settings);
          return loaded;
        })) {
      return err;
    }
  }
  if (TErrorId err = RunGameStep(EVXGameStep::CreateGameView, [&] { return CreateGameView(); })) return err;
  // Every new world's team status panel, with a view or without one (a
  // loaded world reads its own from the save).
  if (!loading) {
    (void)RunGameStep(EVXGameStep::CreateTeamStatus, [&] {
      MakeTeamStatus();
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::CreateShaderCache, [&] {
    g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    PushPlayerShades();
    return TErrorId{nullptr};
  });
  if (gameTime.Init(Now(), Constants())) return ERR_UNKNOWN;
  if (newGame) g_CmdTrace.Clear();
  rtStart = 0xFFFFFFFFu;
  frame = lastPrintFrame = lastPrintTime = fps = 0;
  (void)RunGameStep(EVXGameStep::CreateFog, [&] { return CreateFog(loading); });
  if (!g_WorldMode->IsEditor()) (void)RunGameStep(EVXGameStep::ResetSiegeSpots, ResetSiegeSpotsOfMap);
  // The configured pathfinder, for a new game and a loaded one alike (a save
  // of the game then puts its own in its place).
  (void)RunGameStep(EVXGameStep::CreatePathfinder, [] {
    CreatePathfinder(g_PathfinderConfig->NewPF());
    return TErrorId{nullptr};
  });
  worldCreated = 1;
  CreateTalkWaitList();
  if (!loading) {
    if (TErrorId err = RunGameStep(EVXGameStep::CreateGameUI, [&] { return CreateGameUI(); })) return err;
  }
  if (!loading && !random) {
    (void)RunGameStep(EVXGameStep::AdjustSettlements, [&] {
      AdjustSettlements(settings);
      return TErrorId{nullptr};
    });
  }
  if (settings.gamespeed == -1) {
    i32 normal = 0;
    const CHashIni* ini = Constants();
    if (ini && !ini->GetInt("GamePlay", "NormalSpeed", normal)) gameTime.speed = ClampSpeed(normal);
  } else {
    speedFixed = 1;
    gameTime.speed = ClampSpeed(settings.gamespeed);
  }
  (void)RunGameStep(EVXGameStep::ShowGameSpeed);
  // A loaded world reads its player scripts and helpers from the save.
  if (!loading) {
    CreatePlayerScripts(&timers.syncManager);
    (void)RunGameStep(EVXGameStep::CreateAIHelper, [&] {
      CreateAIHelper(&timers.syncManager, Constants());
      return TErrorId{nullptr};
    });
  }
  if (!g_WorldMode->IsEditor()) {
    if (loading) return nullptr;
    (void)RunGameStep(EVXGameStep::CreateGameAI, [&] {
      g_GameAI->CreateGameAI(settings, players, timers.syncManager);
      return TErrorId{nullptr};
    });
  }
  if (loading) return nullptr;
  (void)RunGameStep(EVXGameStep::CreatePlayerBonus, [&] {
    StartPlayerBonuses(settings);
    return TErrorId{nullptr};
  });
  return nullptr;
}

TErrorId CVXBasicGame::DestroyWorld() {
  (void)RunGameStep(EVXGameStep::DeletePlayerBonus, [&] {
    DeletePlayerBonus(&timers.syncManager);
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DestroyGameUI, [&] {
    DestroyGameUI();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteTalkWaitList, [] {
    DestroyTalkWaitList();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DestroyGameAI, [&] {
    g_GameAI->DestroyGameAI(players);
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteAIHelper, [&] {
    DeleteAIHelper(&timers.syncManager);
    return TErrorId{nullptr};
  });
  DeletePlayerScripts(&timers.syncManager);
  (void)RunGameStep(EVXGameStep::UnmountMapFolder, [&] { return UnmountMapFolder(); });
  (void)RunGameStep(EVXGameStep::UnloadTranslations);
  (void)RunGameStep(EVXGameStep::DeleteFog, [&] {
    fog.reset();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteTeamStatus, [&] {
    teamStatus.reset();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteHealthBars, [&] {
    healthBars.reset();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DestroyGameView, [&] {
    DestroyGameView();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeletePathfinder, [] {
    DestroyPathfinder();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteShaderCache, [] {
    if (g_PaletteShaderCache) g_PaletteShaderCache->DumpStats();
    g_PaletteShaderCache.reset();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteMap, [&] {
    DeleteMap();
    return TErrorId{nullptr};
  });
  // What the map did not hold goes while the wheels still hold its threads.
  DeleteObjectsLeftOffMap();
  (void)RunGameStep(EVXGameStep::DeleteUnitBonuses, [] {
    DestroyUnitBonuses();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::ClearNameRegistries, [] {
    ClearNameRegistries();
    return TErrorId{nullptr};
  });
  if (!g_WorldMode->IsEditor()) {
    (void)RunGameStep(EVXGameStep::DeleteArmies, [&] {
      for (CVXPlayer& player : players) player.ReleaseArmy();
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::DeleteMusic, [&] {
    musicPlaylist.reset();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::ClearWheels, [&] {
    timers.syncManager.Clear();
    timers.realTimeManager.Clear();
    timers.asyncManager.Clear();
    return TErrorId{nullptr};
  });
  if (g_TerrainTypes == terrainTypes.get()) g_TerrainTypes = nullptr;
  terrainTypes.reset();
  ResetClassEntities();
  worldCreated = 0;
  return nullptr;
}

TErrorId CVXBasicGame::Close() {
  SendGameClosed();
  g_ViewLocked = 0;
  (void)RunGameStep(EVXGameStep::StopSounds);
  g_FollowedUnit = 0xFFFF;
  (void)RunGameStep(EVXGameStep::DestroyWorld, [&] { return DestroyWorld(); });
  (void)RunGameStep(EVXGameStep::DeleteConversations, [] {
    g_ConversationWindows->DestroyAll();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteConvRegistries, [] {
    DeleteConversationRegistries();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::UnmountGameFolder, [&] { return UnmountGameFolder(); });
  worldCreated = 0;
  return nullptr;
}

void CVXBasicGame::SendGameStarted() {
  if (startSent) return;
  startSent = true;
  TellGameStarted();
}

void CVXBasicGame::SendGameClosed() {
  if (!startSent) return;
  startSent = false;
  TellGameClosed();
}

std::string ConsoleScriptText(const char* text) {
  std::string code = text ? text : "";
  if (IsIdentifier(code.c_str())) code += "();";
  return code;
}

TErrorId CVXBasicGame::RunScriptText(const char* text) {
  const std::string code = ConsoleScriptText(text);
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(code.c_str(), "void", &size);
  if (!block) return ERR_UNKNOWN;
  // A script that waits runs on as a thread of the map; without a map it
  // runs to its first wait.
  if (ScriptBlockReadHeader(block).callsLatent && g_CurrentMap) {
    if (TErrorId err = g_CurrentMap->StartBlock(CONSOLE_SCRIPT_SLOT, block, true, 0, CONSOLE_SCRIPT_INTERVAL)) {
      ScriptBlockFree(block);
      return err;
    }
    return nullptr;
  }
  (void)ScriptRunBlock(block);
  ScriptBlockFree(block);
  return nullptr;
}

void CVXBasicGame::CollectHashes() {
  for (const TWorldHashWord& w : WORLD_HASH_WORDS) g_GameHashes.*w.word = *w.world;
}

void CVXBasicGame::Persist(CVXPersistStream& stream) {
  PersistFogFlags(stream);
  CollectHashes();
  g_GameHashes.Persist(stream);
  if (stream.loading) {
    for (const TWorldHashWord& w : WORLD_HASH_WORDS) *w.world = g_GameHashes.*w.word;
  }
  stream.PersistInt(nextSeason, "nextseason");
  {
    CVXPersistTag tag(stream, "Player");
    u8 id = localPlayer ? static_cast<u8>(localPlayer->ID) : 0;
    stream.PersistUChar(id, "id");
    if (stream.loading) {
      if (id >= PLAYER_COUNT) {
        CLog& log = GetLog();
        if (log.enabled) log.Printf("\r\n Invalid Player Index");
        throw CVXPersistException(ERR_INVALIDFORMAT);
      }
      localPlayer = &players[id];
    }
  }
  {
    CVXPersistTag tag(stream, "Game");
    stream.PersistString(gameName, "name");
  }
  if (stream.loading) RemountAfterLoad(stream, EVXGameStep::RemountGameFolder);
  {
    CVXPersistTag tag(stream, "Map");
    stream.PersistString(mapName, "name");
  }
  if (stream.loading) RemountAfterLoad(stream, EVXGameStep::RemountMapFolder);
  PersistStep(EVXGameStep::PersistEnvironment, stream, [&] {
    // Without game data the block is written empty, or read and dropped.
    CVXEnvironment none;
    (g_Environment ? *g_Environment : none).Persist(stream);
  });
  {
    CVXPersistTag tag(stream, "Settings");
    stream.PersistInt(colorize, "colorize");
    stream.PersistInt(animations, "animations");
    stream.PersistInt(gameOver, "game_over");
  }
  {
    CVXPersistTag tag(stream, "CmdIdSeed");
    stream.PersistUInt(cmdIdSeed, "seed");
  }
  {
    CVXPersistTag tag(stream, "Timestats");
    stream.PersistUInt(frame, "frame");
    stream.PersistUInt(lastPrintFrame, "lastprintframe");
    stream.PersistUInt(lastPrintTime, "lastprinttime");
    lastPrintTime = Now();
    stream.PersistUInt(fps, "FPS");
  }
  stats.Persist(stream);
  // Each generator's running state is its seed.
  u32 syncSeed = syncRandom.GetSeed();
  u32 normalSeed = normalRandom.GetSeed();
  stream.PersistUInt(syncSeed, "seed");
  stream.PersistUInt(normalSeed, "seed");
  if (stream.loading) {
    syncRandom.Seed(syncSeed);
    normalRandom.Seed(normalSeed);
  }
  cmdPump.Persist(stream);
  PersistGameObjects(stream);
  // The loaded player records made their shades again: the images follow.
  if (stream.loading) PushPlayerShades();
  stream.PersistUInt(lastCmdStartTime, "lastcmdstarttime");
  stream.PersistEmbedded(party, "party");
  stream.PersistInt(g_ViewLocked, "viewlocked");
  // The conversations' index is read from the folders again; the sequences'
  // pace is not saved: the constants of this run give it.
  if (stream.loading) {
    LoadConversationRegistries();
    if (CVXSequenceManager* sequences = MapSequenceManager()) {
      sequences->SetExecutionInterval(ReadSequenceExecutionInterval(Constants()));
    }
  }
}

void CVXBasicGame::PersistGameObjects(CVXPersistStream& stream) {
  if (stream.loading) {
    if (TErrorId err = gameTime.Init(Now(), Constants())) throw CVXPersistException(err);
  }
  gameTime.Persist(stream);
  if (!stream.loading || (saveHasWaitList && g_SavedGameVersion >= WAIT_LIST_SAVE_VERSION)) {
    PersistStep(EVXGameStep::PersistWaitList, stream, [&] {
      // A world is read into an empty list; without a world the block is
      // written empty, or read and dropped.
      if (stream.loading) CreateTalkWaitList();
      CVXTalkWaitList none;
      (g_TalkWaitList ? *g_TalkWaitList : none).Persist(stream);
    });
  }
  if (!stream.loading || saveHasUnitBonuses) {
    // Without a registry the block is written empty, or read and dropped.
    CVXUnitBonuses none;
    (g_UnitBonuses ? *g_UnitBonuses : none).Persist(stream);
  } else if (g_UnitBonuses) {
    g_UnitBonuses->Clear();
  }
  timers.syncManager.Persist(stream);
  timers.asyncManager.Persist(stream);
  for (CVXPlayer& player : players) player.Persist(stream);
  // The players' scripts, their bonuses and the AI helpers; an older save
  // ran none.
  if (!stream.loading || saveHasScriptServices) {
    // Their threads are saved against this game's wheels, also while
    // another game is the current one.
    const TGameTimersScope current(timers);
    PersistScriptServices(stream, &timers.syncManager);
  } else {
    CreatePlayerScripts(&timers.syncManager);
    CreateAIHelper(&timers.syncManager, Constants());
  }
  // The map and the world's services come through the hook until they live
  // here; the name registries follow them.
  PersistStep(EVXGameStep::PersistWorldObjects, stream, [&] { PersistMap(stream); });
  PersistNameRegistries(stream);
  if (saveHasTeamStatus) {
    PersistStep(EVXGameStep::PersistTeamStatus, stream, [&] { PersistTeamStatus(stream); });
  } else if (stream.loading && !teamStatus) {
    // A save from before the panel was saved, or an adventure's map state:
    // the world gets a new one, on every machine at the same point.
    MakeTeamStatus();
  }
  if (!stream.loading || saveHasStoreBin) {
    PersistStoreBin(stream);
  } else {
    g_ScriptObjStoreBin.Clear();
  }
  PersistMapFeeder(stream, !stream.loading || saveHasFeeder, gameTime.gametime);
  // The heroes' formations, after every object they name; each loaded one
  // goes back to its hero.
  if (!stream.loading || saveHasFormations) CVXFormObj::PersistAll(stream);
  // The computer players last: their areas name the map's settlements.
  if (!stream.loading || saveHasAI) g_GameAI->Persist(stream, players);
  // An older save builds them anew on first use.
  if (!stream.loading || saveHasSiegeSpots) {
    g_GameAI->PersistSiegeSpots(stream);
  } else {
    (void)ResetSiegeSpotsOfMap();
  }
}

TErrorId CVXBasicGame::DumpDesync(CFile& file) {
  CollectHashes();
  if (TErrorId err = gameTime.Dump(file)) return err;
  if (TErrorId err = cmdPump.Dump(file)) return err;
  std::string seeds;
  AppendFormat(seeds, "\n[SEEDS]\ncmdidseed = %08x\nsyncseed = %08x\n", cmdIdSeed, syncRandom.GetSeed());
  if (TErrorId err = WriteDumpText(file, seeds)) return err;
  if (TErrorId err = g_GameHashes.Dump(file)) return err;
  // Scripts steer the game through the environment: machines that differ
  // there part ways.
  if (g_Environment) {
    if (TErrorId err = WriteDumpText(file, "\n[ENVIRONMENT]\n" + EnvListText(*g_Environment, "", ENV_LIST_PREFIX))) {
      return err;
    }
  }
  (void)g_CmdTrace.WriteTo(file);
  (void)WriteDumpText(file, "\n[CMDEXEC]\n");
  for (u32 handle = 0; handle < FIRST_LOCAL_HANDLE; ++handle) {
    CHandleObject* object = HandleGet(static_cast<THandle>(handle));
    if (!object) continue;
    std::string title;
    AppendFormat(title, "\n[%s]\n", object->GetClassId());
    (void)WriteDumpText(file, title);
    object->Dump(file);
  }
  return nullptr;
}
