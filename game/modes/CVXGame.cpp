#include "game/modes/CVXGame.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ThreadManager.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameAI.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/GameShell.h"
#include "game/modes/ProfileFolders.h"
#include "game/modes/SeasonNames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/NotesManager.h"
#include "game/sound/CVXAmbientSound.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CTransFS.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Saves with the unit bonuses, the store bin, the map's feeding wheel, the
// conversation marks' manager, the pathfinder, the heroes' formations, the
// global spells, the team status panel, the tick the game was decided at,
// the notes given, the talks scripts wait for, the computer players' AI and
// the players' scripts, bonuses and AI helpers, whose timer wheels keep the
// scheduling serials of their threads.
constexpr char SAVE_SIGNATURE[] = "VXGAME16";
// Older saves of this program: no places kept for sieges.
constexpr char SCRIPT_SERVICES_SIGNATURE[] = "VXGAME15";
// Older saves of this program: no players' scripts, bonuses or AI helpers.
constexpr char AI_SIGNATURE[] = "VXGAME14";
// Older saves of this program: no AI block.
constexpr char WAIT_LIST_SIGNATURE[] = "VXGAME13";
// Older saves of this program: no talk wait list.
constexpr char NOTES_SIGNATURE[] = "VXGAME12";
// Older saves of this program: no notes.
constexpr char END_TICK_SIGNATURE[] = "VXGAME11";
// Older saves of this program: no end tick.
constexpr char TEAM_STATUS_SIGNATURE[] = "VXGAME10";
// Older saves of this program: no team status panel.
constexpr char GLOBAL_SPELLS_SIGNATURE[] = "VXGAME9";
// Older saves of this program: no global spells.
constexpr char FORMATIONS_SIGNATURE[] = "VXGAME8";
// Older saves of this program: no formations.
constexpr char PATHFINDER_SIGNATURE[] = "VXGAME7";
// Older saves still: no pathfinder.
constexpr char FEEDER_SIGNATURE[] = "VXGAME6";
// Older saves still: no feeding wheel.
constexpr char CFB_MAN_SIGNATURE[] = "VXGAME5";
// Older saves still: no conversation marks' manager.
constexpr char STORE_BIN_SIGNATURE[] = "VXGAME4";
// Older saves still: no store bin.
constexpr char BONUSES_SIGNATURE[] = "VXGAME3";
// Older saves of this program: serials, no unit bonuses.
constexpr char SERIALS_SIGNATURE[] = "VXGAME2";
// Older saves still: no unit bonuses, threads load in saved table order.
constexpr char TABLE_ORDER_SIGNATURE[] = "VXGAME";
constexpr char MAP_FOLDER_PREFIX[] = "CurrentMap/";
// The class every town hall derives from.
constexpr char TOWNHALL_CLASS[] = "BaseTownhall";

const CVXSettlement* FirstOwnTownhallSettlement(i32 player) {
  if (!g_CurrentMap) return nullptr;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || settlement->GetPlayerIndex() != player) continue;
    const auto* building = ObjectCast<CVXMapObj>(HandleGet(settlement->centralBuilding));
    const CVXScriptClass* scriptClass = building ? building->GetScriptClass() : nullptr;
    if (scriptClass && scriptClass->IsKindOfName(TOWNHALL_CLASS)) return settlement;
  }
  return nullptr;
}

}  // namespace

CGlyphFont* CVXGameSpellsHost::Font() { return g_GameShell->DefaultFont(); }
i32 CVXGameSpellsHost::TeamStatusHeight() { return g_GameShell->TeamStatusHeight(); }
void CVXGameSpellsHost::RefreshTeamStatus() { g_GameShell->RefreshTeamStatus(); }

CVXGame::~CVXGame() {
  // A game that goes without Close (a scene's) closes here for its hearers.
  SendGameClosed();
  ClosePauseMenu();
  // A game that goes without Close (a scene's) leaves the screen free too.
  if (g_Desktop && g_Desktop->HasStyle(DS_SUSPENDED)) g_Desktop->ModifyStyle(0, DS_SUSPENDED, 1);
  ClearNameRegistries();
  SetPlayback(nullptr);
}

void CVXGame::SetPlayback(std::unique_ptr<CVXRecordedTicks> ticks) {
  gameTime.links.recordedTicks = ticks ? ticks.get() : &cmdPump;
  playback = std::move(ticks);
}

TErrorId CVXGame::Init(TVXBasicGameSettings& settings) {
  if (TErrorId err = InitPlayed(settings)) return err;
  SendGameStarted();
  return nullptr;
}

TErrorId CVXGame::InitPlayed(TVXBasicGameSettings& settings) {
  // The screen holds still until the first tick has run (UpdateFrame).
  if (g_Desktop) g_Desktop->ModifyStyle(DS_SUSPENDED, 0, 0);
  g_FirstDrawTick = 1;
  if (const auto* played = ObjectCast<TVXGameSettings>(&settings)) {
    colorize = played->colorize;
    syncRandom.Seed(played->syncseed);
    normalRandom.Seed(played->normalseed);
  }
  cmdIdSeed = 0;
  (void)RunGameStep(EVXGameStep::CloneTickLogSettings, [&] {
    if (const auto* played = ObjectCast<TVXGameSettings>(&settings)) {
      std::unique_ptr<TVXBasicGameSettings> copy = played->Clone();
      if (auto* recorded = ObjectCast<TVXGameSettings>(copy.get())) {
        (void)copy.release();
        tickLog.settings.reset(recorded);
      }
    }
    tickLog.Clear();
    return TErrorId{nullptr};
  });
  // The choice the world is about to be made under (a replay's own while one
  // starts).
  tickLog.newPF = g_PathfinderConfig->NewPF();
  (void)RunGameStep(EVXGameStep::CompileAIScripts, [] {
    g_GameAI->CompileGameAIScripts();
    return TErrorId{nullptr};
  });
  if (TErrorId err = CVXBasicGame::Init(settings)) return err;
  if (settings.random && !settings.loading) {
    (void)RunGameStep(EVXGameStep::CentreOnTownhall, [&] {
      CentreOnTownhall();
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::LoadGameNotes, [] {
    LoadGameNoteSet();
    return TErrorId{nullptr};
  });
  if (!settings.loading) {
    (void)RunGameStep(EVXGameStep::InitStats, [&] {
      InitGameStats(stats, settings, ObjectCast<CVXGameMultiplayer>(this) != nullptr, std::span<const CVXPlayer>(players));
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::SaveDefaultProfile, [] {
    (void)SaveDefaultProfile(g_GameShell->CurrentProfile());
    return TErrorId{nullptr};
  });
  // Without colorize the two players past the slots (the neutral ones) take
  // the table's last colour.
  if (!colorize) {
    (void)RunGameStep(EVXGameStep::LoadPlayerColours, [&] {
      if (const CHashIni* ini = Constants()) LoadPlayerColors(*ini);
      const u16 last = ColourTo555(g_PlayerColors[PLAYER_COLOR_COUNT - 1]);
      for (i32 n = PLAYER_COUNT - 2; n < PLAYER_COUNT; ++n) {
        players[n].color = last;
        players[n].MakeShades();
      }
      PushPlayerShades();
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::StartAmbientSounds, [&] {
    // The season's sounds of the view, from the next view move on.
    if (ambientSound) {
      const i32 season = gameData.season;
      ambientSound->SetSuffix(season > 0 && season < SEASON_COUNT ? SeasonName(season) : "");
      ambientSound->Activate();
    }
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::ApplyItems, [&] {
    // The equip scripts of the items on the map; a loaded game's running
    // item scripts came back with the save, and finished ones stay finished.
    if (!settings.loading) StartItemEquipScriptsOnMap();
    return TErrorId{nullptr};
  });
  return nullptr;
}

TErrorId CVXGame::CreateWorld(const char* newMapName, i32 newGame) {
  lastCmdStartTime = 0;
  if (commandServices) commandServices->WorldCreating();
  if (TErrorId err = CVXBasicGame::CreateWorld(newMapName, newGame)) return err;
  if (newGame) {
    (void)RunGameStep(EVXGameStep::LoadMapNotes, [] {
      LoadMapNoteSet();
      return TErrorId{nullptr};
    });
    (void)RunGameStep(EVXGameStep::CreateGlobalSpells, [&] {
      MakeGlobalSpells();
      return TErrorId{nullptr};
    });
    (void)RunGameStep(EVXGameStep::StartSequences, [] {
      if (CVXSequenceManager* sequences = MapSequenceManager()) sequences->AutoRun();
      return TErrorId{nullptr};
    });
    // An adventure's map built from its files: its named inns enter the
    // adventure's list.
    if (gameData.adventure != 0 && g_Environment && g_CurrentMap) (void)InnsNameMapEntries(*g_Environment, *g_CurrentMap);
    if (localPlayer) localPlayer->status = PLAYER_STATUS_PLAYING;
    (void)RunGameStep(EVXGameStep::CreateCfbMan, [&] {
      MakeCfbMan();
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::LoadNotifications, [] {
    LoadNotifications();
    return TErrorId{nullptr};
  });
  return nullptr;
}

TErrorId CVXGame::DestroyWorld() {
  (void)RunGameStep(EVXGameStep::UnloadNotifications, [] {
    UnloadNotifications();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteGlobalSpells, [&] {
    SetGlobalSpells(nullptr);
    return TErrorId{nullptr};
  });
  // Its marks are map objects: they go before the map.
  cfbMan.reset();
  (void)CVXBasicGame::DestroyWorld();
  (void)RunGameStep(EVXGameStep::DeleteCodeStore);
  return nullptr;
}

TErrorId CVXGame::MountGameFolder(const char* path) {
  if (gameFolder.service) {
    GameLogLine("Game folder not unmounted cleanly. This is a warning.");
    (void)::UnmountGameFolder(gameFolder);
  }
  // The path comes from settings and saves: it may not leave the games' folder.
  TErrorId refused = IsSafeGamePath(path ? path : "") ? nullptr : ERR_BADPARAMS;
  if (TErrorId err = refused ? refused : MountGameFolderPack(path ? path : "", gameFolder)) {
    GameLogLine("Can't mount game folder");
    return err;
  }
  gameName = path ? path : "";
  maps.clear();
  if (TErrorId err = EnumGameMaps("CurrentGame/Maps/", maps)) {
    GameLogLine("Could not open game folder or pack file, check your configuration files");
    return err;
  }
  return nullptr;
}

TErrorId CVXGame::UnmountGameFolder() {
  if (gameFolder.service) (void)::UnmountGameFolder(gameFolder);
  gameFolder = TVXGameFolder{};
  return nullptr;
}

TErrorId CVXGame::MountMapFolder(const char* name) {
  mapName = name ? name : "";
  // The name comes from settings and saves: it may not leave the maps folder.
  TErrorId err = IsPlainFolderName(mapName.c_str()) ? nullptr : ERR_BADPARAMS;
  if (!err) err = MountTransFS(MAP_FOLDER_PREFIX, (std::string(GAME_FOLDER_PREFIX) + "Maps/" + mapName + "/").c_str());
  if (err) {
    GameLogLine("Game not found!");
    return ERR_UNKNOWN;
  }
  // The map's and its game's texts in the chosen language ("LocalMapData/",
  // "LocalGameData/"): a game without a local folder for it shows its own.
  (void)g_Language.MountLocalData(mapName.c_str());
  return nullptr;
}

TErrorId CVXGame::UnmountMapFolder() {
  g_Language.UnmountLocalData();
  delete UnregisterFileService(MAP_FOLDER_PREFIX);
  return nullptr;
}

TErrorId CVXGame::CreateGameUI() {
  if (TErrorId err = CVXBasicGame::CreateGameUI()) return err;
  const CHashIni* ini = Constants();
  i32 dark = 0, darkHeight = 0;
  if (ini && !ini->GetInt("HelpText", "DarkRect", dark) && dark) {
    // A band without its height stops the start.
    if (TErrorId err = ini->GetInt("HelpText", "DarkH", darkHeight)) {
      GameLogLine("Can't Read DarkH from GameConfig");
      return err;
    }
  }
  if (dark && g_MapWnd) {
    TWinRect own;
    g_MapWnd->GetRect(&own);
    const TWinRect window{0, 0, static_cast<i16>(own.right - own.left), static_cast<i16>(own.bottom - own.top)};
    darkRect = MakeHelpTextDarkRect(*ini, window);
  }
  (void)RunGameStep(EVXGameStep::CreateBars);
  return nullptr;
}

void CVXGame::DestroyGameUI() {
  darkRect.reset();
  CVXBasicGame::DestroyGameUI();
}

void CVXGame::HideDarkRect(i32 flag) {
  if (darkRect) darkRect->SetHidden((flag & 0xFF) != 0);
}

void CVXGame::DrawDarkRect(CDC& surface, TPoint offset) {
  if (darkRect) darkRect->DrawAt(surface, offset);
}

bool CVXGame::ShowPauseMenu() { return g_Desktop && OpenPauseMenu(*g_Desktop); }

void CVXGame::ClosePauseMenu() { ClosePauseMenuDialog(); }

int CVXGame::IsPauseMenuShown() { return g_PauseMenu ? 1 : 0; }

TErrorId CVXGame::Close() {
  const TErrorId err = CVXBasicGame::Close();
  if (g_Desktop) g_Desktop->ModifyStyle(0, DS_SUSPENDED, 0);
  return err;
}

void CVXGame::CentreOnTownhall() {
  if (!g_VisibleManager || !localPlayer) return;
  // The first of the local player's settlements, in the map's order, whose
  // central building is a town hall.
  if (const CVXSettlement* settlement = FirstOwnTownhallSettlement(localPlayer->ID)) {
    const TPoint pos = ObjectCast<CVXMapObj>(HandleGet(settlement->centralBuilding))->GetPos();
    const TPoint centre = CVXVisibleManager::MapToScreen(pos.x, pos.y);
    g_VisibleManager->CenterView(centre.x, centre.y);
    return;
  }
  // Without a hall of that kind the view starts where the generator put the
  // player's stronghold.
  const TPoint centre = CVXVisibleManager::MapToScreen(localPlayer->startX, localPlayer->startY);
  g_VisibleManager->CenterView(centre.x, centre.y);
}

bool CVXGame::RevealDue() const {
  if (g_WorldMode->IsEditor() || gameTime.gametime > g_FirstDrawTick) return true;
  return g_GameParts->ConversationOpen() || g_GameParts->TransportExists();
}

TErrorId CVXGame::UpdateFrame() {
  const u32 gameNow = gameTime.gametime;
  if (g_Desktop && g_Desktop->HasStyle(DS_SUSPENDED) && RevealDue()) {
    g_Desktop->ModifyStyle(0, DS_SUSPENDED, 1);
  } else if (g_MapWnd) {
    // A frame counts when the map view painted one.
    const u32 painted = static_cast<u32>(g_MapWnd->GetPaintCount());
    if (painted != lastPaintCount) ++frame;
    lastPaintCount = painted;
  }
  if (g_FirstDrawTick - gameNow > 2) g_FirstDrawTick = gameNow + 2;
  const u32 now = Now();
  if (rtStart == 0xFFFFFFFFu) rtStart = now;
  timers.realTimeManager.AdvanceTo(now - rtStart);
  return nullptr;
}

TErrorId CVXGame::PersistOn(CVXPersistStream& stream, const char* path) {
  try {
    stream.Open(path);
    Persist(stream);
    if (auto* load = ObjectCast<CVXPersistStreamLoad>(&stream)) load->Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TErrorId CVXGame::Save(const char* path) {
  CVXPersistStreamSave stream;
  return PersistOn(stream, path);
}

TErrorId CVXGame::Load(const char* path) {
  // A game that has been running ends first.
  if (gameTime.lastRealTime) (void)Close();
  // Objects made while the save is read start no scripts: theirs come back from it.
  CLoadingSavedGameScope loading;
  CVXPersistStreamLoad stream;
  return PersistOn(stream, path);
}

TErrorId CVXGame::SaveDebugXml(const char* name) {
  CVXPersistStreamSaveXML stream;
  return PersistOn(stream, name);
}

void CVXGame::Persist(CVXPersistStream& stream) {
  std::string signature = SAVE_SIGNATURE;
  stream.PersistString(signature, "signature");
  EThreadSaveFormat format = EThreadSaveFormat::SERIALS;
  if (signature == TABLE_ORDER_SIGNATURE) {
    format = EThreadSaveFormat::TABLE_ORDER;
  }
  // Each newer form holds everything an older one does.
  const char* const newestFirst[] = {SAVE_SIGNATURE,        SCRIPT_SERVICES_SIGNATURE, AI_SIGNATURE,          WAIT_LIST_SIGNATURE,   NOTES_SIGNATURE,       END_TICK_SIGNATURE,    TEAM_STATUS_SIGNATURE, GLOBAL_SPELLS_SIGNATURE,
                                     FORMATIONS_SIGNATURE,  PATHFINDER_SIGNATURE,  FEEDER_SIGNATURE,
                                     CFB_MAN_SIGNATURE,     STORE_BIN_SIGNATURE,   BONUSES_SIGNATURE,
                                     SERIALS_SIGNATURE,     TABLE_ORDER_SIGNATURE};
  if (std::none_of(std::begin(newestFirst), std::end(newestFirst), [&](const char* s) { return signature == s; })) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  auto atLeast = [&](const char* form) {
    for (const char* s : newestFirst) {
      if (signature == s) return true;
      if (std::strcmp(s, form) == 0) return false;
    }
    return false;
  };
  saveHasUnitBonuses = atLeast(BONUSES_SIGNATURE);
  saveHasStoreBin = atLeast(STORE_BIN_SIGNATURE);
  saveHasCfbMan = atLeast(CFB_MAN_SIGNATURE);
  saveHasFeeder = atLeast(FEEDER_SIGNATURE);
  saveHasPathfinder = atLeast(PATHFINDER_SIGNATURE);
  saveHasFormations = atLeast(FORMATIONS_SIGNATURE);
  saveHasGlobalSpells = atLeast(GLOBAL_SPELLS_SIGNATURE);
  saveHasTeamStatus = atLeast(TEAM_STATUS_SIGNATURE);
  const bool saveHasEndTick = atLeast(END_TICK_SIGNATURE);
  const bool saveHasNotes = atLeast(NOTES_SIGNATURE);
  saveHasWaitList = atLeast(WAIT_LIST_SIGNATURE);
  saveHasAI = atLeast(AI_SIGNATURE);
  saveHasScriptServices = atLeast(SCRIPT_SERVICES_SIGNATURE);
  saveHasSiegeSpots = atLeast(SAVE_SIGNATURE);
  // The wheels and every threadable of the stream read the schedule in the
  // save's form; the next save writes the current one.
  timers.syncManager.SetSaveFormat(format);
  timers.asyncManager.SetSaveFormat(format);
  CVXBasicGame::Persist(stream);
  PersistEndTick(stream, saveHasEndTick);
  {
    CVXPersistTag tag(stream, "ViewPos");
    i32 vx = 0, vy = 0;
    if (g_VisibleManager) {
      const TRect& view = g_VisibleManager->GetViewRect();
      vx = (view.left + view.right) / 2;
      vy = (view.top + view.bottom) / 2;
    }
    stream.PersistInt(vx, "vx");
    stream.PersistInt(vy, "vy");
    if (stream.loading) {
      if (TErrorId err = RunGameStep(EVXGameStep::CreateGameUI, [&] { return CreateGameUI(); })) {
        throw CVXPersistException(err);
      }
      if (g_VisibleManager) g_VisibleManager->CenterView(vx, vy);
    }
  }
  PersistStep(EVXGameStep::PersistUserInput, stream, [&] { g_UserInput->Persist(stream); });
  if (!stream.loading || saveHasNotes) {
    // Without game data the block is written empty, or read and dropped.
    CVXNotesManager none;
    (g_NotesManager ? *g_NotesManager : none).Persist(stream);
  } else if (g_NotesManager) {
    g_NotesManager->Clear();
  }
  stream.PersistUShort(g_FollowedUnit, "followed_unit");
  if (!stream.loading && gameData.adventure) {
    TVXTickLog empty;
    empty.PersistSettings(stream);
    empty.Persist(stream, GetGameTimeNow());
    return;
  }
  tickLog.PersistSettings(stream);
  tickLog.Persist(stream, GetGameTimeNow());
}

void CVXGame::PersistEndTick(CVXPersistStream& stream, bool saveHasEndTick) {
  if (stream.loading && !saveHasEndTick) {
    // An older save kept no decision: its time runs.
    g_GameEndTick = 0;
    return;
  }
  CVXPersistTag tag(stream, "End");
  // The tick count goes with it: the end tick counts from the same start.
  stream.PersistUInt(gameTime.tickCount, "tickcount");
  stream.PersistUInt(g_GameEndTick, "endtick");
  // A decision after the last tick run never happened.
  if (stream.loading && g_GameEndTick > gameTime.tickCount) throw CVXPersistException(ERR_INVALIDFORMAT);
}

void CVXGame::PersistGameObjects(CVXPersistStream& stream) {
  PersistStep(EVXGameStep::PersistHandleTable, stream, [&] { HandleTablePersist(stream); });
  CVXBasicGame::PersistGameObjects(stream);
  if (stream.loading && !saveHasCfbMan) {
    MakeCfbMan();
    MakeGlobalSpells();
    return;
  }
  if (stream.loading) {
    cfbMan = std::make_unique<CVXCFBMan>();
  } else if (!cfbMan) {
    // A game saved before its world made one saves a new one.
    MakeCfbMan();
  }
  {
    // Its threads are saved against this game's wheels, also while another
    // game is the current one.
    TGameTimersScope current(timers);
    stream.PersistEmbedded(*cfbMan, "cfbman");
  }
  PersistGlobalSpells(stream);
  // The pathfinder and its initialisation data, last.
  if (!stream.loading || saveHasPathfinder) PersistPathfinder(stream);
}

void CVXGame::PersistGlobalSpells(CVXPersistStream& stream) {
  if (stream.loading && !saveHasGlobalSpells) {
    // An older save ran no spells: a new list starts.
    MakeGlobalSpells();
    return;
  }
  if (stream.loading) {
    SetGlobalSpells(std::make_unique<CVXGlobalSpells>());
  } else if (!globalSpells) {
    // A game saved before its world made them saves an empty list.
    MakeGlobalSpells();
  }
  // Its thread is saved against this game's wheels, also while another game
  // is the current one.
  TGameTimersScope current(timers);
  stream.PersistEmbedded(*globalSpells, "globalspells");
}

void CVXGame::MakeCfbMan() {
  cfbMan = std::make_unique<CVXCFBMan>(&timers.asyncManager, THandleKind::NONE, Constants());
  cfbMan->Start();
}

void CVXGame::MakeGlobalSpells() { SetGlobalSpells(std::make_unique<CVXGlobalSpells>(&timers.syncManager)); }

void CVXGame::SetGlobalSpells(std::unique_ptr<CVXGlobalSpells> spells) {
  // The old spells end while they are still the current ones, so they take
  // their Bloodlust with them.
  globalSpells.reset();
  globalSpells = std::move(spells);
  if (globalSpells) g_GlobalSpells = globalSpells.get();
}

TErrorId CVXGameSingle::Init(TVXBasicGameSettings& settings) {
  if (TErrorId err = InitPlayed(settings)) return err;
  if (!settings.loading) StartOnMap(settings);
  SendGameStarted();
  return nullptr;
}

void CVXGame::StartOnMap(const TVXBasicGameSettings& settings) {
  if (!settings.random) {
    (void)RunGameStep(EVXGameStep::CentreOnStartPoint, [&] {
      if (g_VisibleManager && localPlayer) {
        const TPoint centre = CVXVisibleManager::MapToScreen(localPlayer->startX, localPlayer->startY);
        g_VisibleManager->CenterView(centre.x, centre.y);
      }
      return TErrorId{nullptr};
    });
  }
  (void)RunGameStep(EVXGameStep::StartVictoryScripts, [&] {
    StartVictoryScripts();
    return TErrorId{nullptr};
  });
}

void CVXGame::StartVictoryScripts() {
  const std::string& condition = gameData.victoryCondition;
  if (condition.empty() || !g_CurrentMap) return;
  CLog& log = GetLog();
  // The name comes from the game folder, settings and saves and becomes a
  // path: it may only name a script of the game scripts folder.
  if (!IsPlainFolderName(condition.c_str())) {
    if (log.enabled) log.Printf("\r\n Victory condition '%s' refused: not a plain script name", condition.c_str());
    return;
  }
  if (TErrorId err = g_CurrentMap->StartVictoryScripts(condition.c_str(), gameData.victoryThreshold.c_str())) {
    if (log.enabled) log.Printf("\r\n Victory condition '%s': %s", condition.c_str(), err);
  }
}

TErrorId CVXGameSingle::UpdateFrame() {
  if (g_PauseMenu && g_PauseMenu->ResumeAsked()) Resume(0);
  if (TErrorId err = CVXGame::UpdateFrame()) return err;
  const u32 t0 = gameTime.gametime;
  // A replay stands still at the end of its recording, without the pause
  // dialog, and takes no orders.
  if (IsReplayPlayback() && t0 >= tickLog.savedTime) {
    Pause(1);
    ClosePauseMenu();
    g_UserInput->SetBlocked(1, 1);
  }
  const u32 now = Now();
  gameTime.Update(now);
  // At most one tick a frame: a slow frame rate slows the game instead of
  // running several ticks at once.
  if (gameTime.smoothedRealTime >= gameTime.tickEndRealTime) {
    gameTime.StartTick(SINGLE_TICK_MS, 0);
    CollectHashes();
    if (!gameOver) cmdPump.Tick();
  }
  if (localPlayer) stats.GetPlayerStats(localPlayer->ID).duration += gameTime.gametime - t0;
  UpdateStatusLine(now);
  return nullptr;
}
