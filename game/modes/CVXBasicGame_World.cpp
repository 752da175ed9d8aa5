// The world's parts of the running game: its data, the view and panels,
// the fog, the map's files and the blocks of a save around them.
#include <array>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/HealthBars.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/GameShell.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/IngameChat.h"
#include "game/modes/QuickInfoIcons.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/ScrollSettings.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TeamStatusFactory.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitLevels.h"
#include "game/queries/QueryHooks.h"
#include "game/randommap/MutableSettlements.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/randommap/VillageSites.h"
#include "game/services/Announcements.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/DebugBindings.h"
#include "game/services/NotesManager.h"
#include "game/sound/CVXAmbientSound.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Settlements of this player keep their gold and population at a start.
constexpr i32 NEUTRAL_SETTLEMENT_OWNER = 14;
// The in-game console: its place and lines.
constexpr i32 CONSOLE_X = 76;
constexpr i32 CONSOLE_Y = 20;
constexpr i32 CONSOLE_LINES = 12;
// The map view leaves room for the panels above and below it.
constexpr i32 MAP_VIEW_TOP_MARGIN = 80;
constexpr i32 MAP_VIEW_BOTTOM_MARGIN = 54;

}  // namespace

TErrorId CVXBasicGame::SaveMap() {
  if (!g_CurrentMap) return ERR_BADPARAMS;
  MapObjectsXmlHandler files(*g_CurrentMap);
  if (TErrorId err = files.SaveMapGrids("CurrentMap/terrain")) return err;
  if (TErrorId err = files.SaveMapObjectsXml("CurrentMap/map.obj.xml")) return err;
  return g_MapNoteSet ? g_MapNoteSet->Save(MAP_NOTES_FILE, false) : nullptr;
}

TErrorId CVXBasicGame::LoadGameData() {
  const EVXGameStep steps[] = {
      EVXGameStep::GridOffsets,       EVXGameStep::CreateGameServices, EVXGameStep::LoadScriptClasses,
      EVXGameStep::LoadItems,         EVXGameStep::ResolveCmdMaps,     EVXGameStep::LoadAttackBonuses,
      EVXGameStep::LoadFormations,    EVXGameStep::LoadConsoleKeys,    EVXGameStep::CompilePathfinderInit,
  };
  for (EVXGameStep step : steps) {
    TErrorId err = RunGameStep(step, [&]() -> TErrorId { return RunDataStep(step); });
    // Command-map and console-key errors are only reported; the game goes on.
    if (step == EVXGameStep::ResolveCmdMaps && err) {
      GameLogLine("Errors while resolving CmdMaps : The game can be resumed, but some commands may not work as expected");
      continue;
    }
    if (step == EVXGameStep::LoadConsoleKeys) continue;
    if (err) return step == EVXGameStep::CompilePathfinderInit ? ERR_WHATAMESS : err;
  }
  // The experience table and the unit constants; a constants file whose tier
  // width or level divider is missing or not positive is refused (the log
  // names the key).
  // The damage keys are read here, not at the first blow of a game.
  LoadDamageConstants(Constants(), g_DamageConstants);
  return LoadUnitLevelData(Constants());
}

TErrorId CVXBasicGame::RunDataStep(EVXGameStep step) {
  switch (step) {
    case EVXGameStep::CreateGameServices:
      CreateGameServices();
      return nullptr;
    case EVXGameStep::LoadScriptClasses:
      // The registry outlives the game: classes are read once per run (a
      // registry already loaded answers at once).
      if (!g_SCRegistry) return nullptr;
      classesReadNow = !g_SCRegistry->IsLoaded();
      return g_SCRegistry->LoadAll(GAME_CLASSES_FOLDER);
    case EVXGameStep::LoadItems:
      // The standard items file: a game cannot run without it.
      return LoadStandardItems();
    case EVXGameStep::ResolveCmdMaps:
      // Freshly read classes take their command lists and default commands.
      if (!g_SCRegistry || !classesReadNow) return nullptr;
      classesReadNow = false;
      return ResolveGameCmdMaps(*g_SCRegistry);
    case EVXGameStep::LoadAttackBonuses:
      // Rows name classes: without loaded classes the table stays empty.
      if (g_SCRegistry && g_SCRegistry->IsLoaded()) return LoadAttackBonusTable(ATTACK_BONUS_FILE);
      g_AttackBonusTable.Clear();
      return nullptr;
    case EVXGameStep::LoadFormations:
      // The formation classes name script classes: without loaded classes the
      // table stays empty; a file that does not read stops the load.
      if (g_SCRegistry && g_SCRegistry->IsLoaded()) return LoadFormationTable(FORMATIONS_FILE);
      g_FormationTable.Clear();
      return nullptr;
    case EVXGameStep::LoadConsoleKeys:
      return LoadDebugBindings(CONSOLE_KEYS_FILE);
    case EVXGameStep::CompilePathfinderInit:
      // Without the script VM there is nothing to compile into.
      if (!g_ScriptRegistry) return nullptr;
      return g_ScriptRegistry->LoadFile(PATHFINDER_INIT_SCRIPT, PATHFINDER_INIT_SCRIPT, "void", true);
    default:
      return nullptr;
  }
}

void CVXBasicGame::CreateGameServices() {
  // The blinks run on the game's real-time wheel.
  blinkManager = std::make_unique<CVXBlinkManager>(&timers.realTimeManager);
  if (const CHashIni* ini = Constants()) LoadBlinkConstants(*ini, blinkManager->constants);
  blinkManager->isItemHolder = &IsItemHolderObject;
  g_BlinkManager = blinkManager.get();
  environment = std::make_unique<CVXEnvironment>();
  g_Environment = environment.get();
  CreateNoteSets();
  CreateNotesManager();
  // The local generator picks the ambient sounds: the synchronised one must
  // not move with what this machine hears. A load again replaces it: the old
  // one goes first, its hold on the sound manager's end reports with it.
  ambientSound.reset();
  ambientSound = std::make_unique<CVXAmbientSound>(&normalRandom);
}

void CVXBasicGame::DeleteGameServices() {
  ambientSound.reset();
  DeleteNotesManager();
  DeleteNoteSets();
  if (g_Environment == environment.get()) g_Environment = nullptr;
  environment.reset();
  if (blinkManager) blinkManager->Clear();
  if (g_BlinkManager == blinkManager.get()) g_BlinkManager = nullptr;
  blinkManager.reset();
}

TErrorId CVXBasicGame::UnloadGameData() {
  // The chat is reset before the game's services go and once more at the end,
  // for messages that arrived while they went.
  ResetIngameChat();
  (void)RunGameStep(EVXGameStep::DeleteGameServices, [&] {
    DeleteGameServices();
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::ReleaseShotState);
  // The wheels are part of the game object: what is left on them goes.
  (void)RunGameStep(EVXGameStep::DeleteWheels, [&] {
    timers.syncManager.Clear();
    timers.asyncManager.Clear();
    timers.realTimeManager.Clear();
    return TErrorId{nullptr};
  });
  ResetIngameChat();
  return nullptr;
}

TErrorId CVXBasicGame::CreateGameView() {
  visibleManager = std::make_unique<CVXVisibleManager>();
  TVXConsoleConstants consoleConstants;
  if (const CHashIni* ini = Constants()) LoadConsoleConstants(*ini, consoleConstants);
  console = std::make_unique<CVXConsole>(g_GameShell->DefaultFont(), CONSOLE_X, CONSOLE_Y, CONSOLE_LINES, &timers.realTimeManager,
                                         consoleConstants);
  console->Start();
  // The units' bars enter the view's bins: they are made with it.
  healthBars = std::make_unique<CVXHealthBars>();
  healthBars->carriesImportantItem = &CarriesImportantItem;
  if (!g_WorldMode->IsEditor() && !g_QuickInfoIcons->UserInputBlocked()) {
    g_QuickInfoIcons->Create(g_GameShell->DefaultFont());
  }
  return nullptr;
}

void CVXBasicGame::DestroyGameView() {
  if (!g_WorldMode->IsEditor()) g_QuickInfoIcons->Destroy();
  console.reset();
  visibleManager.reset();
}

TErrorId CVXBasicGame::CreateGameUI() {
  if (!g_Desktop) return nullptr;
  TWinRect desk;
  g_Desktop->GetRect(&desk);
  TWinRect area = desk;
  area.top = static_cast<i16>(area.top + MAP_VIEW_TOP_MARGIN);
  area.bottom = static_cast<i16>(area.bottom - MAP_VIEW_BOTTOM_MARGIN);
  mapWnd.reset(MakeWindow<CVXMapWnd>(g_Desktop, g_VisibleManager, area));
  const CHashIni* ini = Constants();
  i32 x = 0, y = 0;
  if (TErrorId err = ini ? ini->GetInt("HelpText", "x", x) : ERR_NOTFOUND) {
    GameLogLine("Can't Read lHelpTextX from GameConfig");
    return err;
  }
  if (TErrorId err = ini->GetInt("HelpText", "y", y)) {
    GameLogLine("Can't Read lHelpTextY from GameConfig");
    return err;
  }
  const i32 width = area.right - area.left + 1;
  const i32 height = area.bottom - area.top + 1;
  // The help line keeps its distance from the map view's left and bottom edges.
  helpText = std::make_unique<CVXConsoleLine>(x + area.left, height + y, g_GameShell->DefaultFont(), CONSOLE_ALIGN_LEFT);
  ReadScrollSettings(ini, g_ScrollSettings);
  // The game's panel shows what the local side has explored and sees.
  if (!g_MiniMap) ToggleMiniMap(g_Desktop, false, EVXMiniMapSight::LOCAL_SIDE);
  if (!g_MiniMap) return ERR_ALLOCFAIL;
  CreateStatusLine(width, height, g_GameShell->DefaultFont());
  return nullptr;
}

void CVXBasicGame::DestroyGameUI() {
  g_UserInput->ReleaseBars();
  delete g_MiniMap;
  DestroyStatusLine();
  mapWnd.reset();
  helpText.reset();
}

TErrorId CVXBasicGame::CreateFog(bool loading) {
  fog = std::make_unique<CVXFog>(&timers.realTimeManager);
  fog->Restart();
  if (loading) return nullptr;
  if (fogOfWar && !mapDescr.noFog) {
    fog->Show();
  } else {
    fog->Hide();
  }
  fog->ShowExploration();
  if (mapDescr.noExplore && g_CurrentMap) g_CurrentMap->GetExploration().ExploreAll();
  return nullptr;
}

void CVXBasicGame::ShowFogLayers() {
  if (fog) {
    if (!mapDescr.noFog) fog->Show();
    if (!mapDescr.noExplore) fog->ShowExploration();
  }
  // The same view again: everything is drawn anew.
  if (g_VisibleManager) g_VisibleManager->SetViewRect(g_VisibleManager->GetViewRect());
}

void CVXBasicGame::HideFogLayers() {
  if (fog) {
    fog->Hide();
    fog->HideExploration();
  }
  if (!g_VisibleManager) return;
  g_VisibleManager->SetViewRect(g_VisibleManager->GetViewRect());
  // What the fog hid shows again, except templates.
  for (TVXZBinEntry* entry = g_VisibleManager->BeginVisibles(); entry;
       entry = g_VisibleManager->IterNext(entry)) {
    if (entry->visible && entry->visible->IsFogHidden()) ClearFogHidden(*entry->visible);
  }
}

void CVXBasicGame::PersistFogFlags(CVXPersistStream& stream) {
  i32 visible = fog && fog->IsShown() ? 1 : 0;
  i32 explVisible = fog && fog->IsExplorationShown() ? 1 : 0;
  stream.PersistInt(visible, "fogvisible");
  stream.PersistInt(explVisible, "explvisible");
  if (!stream.loading || !fog) return;
  if (visible) {
    fog->Show();
  } else {
    fog->Hide();
  }
  if (explVisible) {
    fog->ShowExploration();
  } else {
    fog->HideExploration();
  }
}

void CVXBasicGame::RemountAfterLoad(CVXPersistStream& stream, EVXGameStep step) {
  // A generated map's game has no folders: its map comes whole from the save.
  if (gameName.empty()) return;
  const TErrorId err = RunGameStep(step, [&]() -> TErrorId {
    if (step == EVXGameStep::RemountGameFolder) {
      (void)UnmountGameFolder();
      return MountGameFolder(gameName.c_str());
    }
    (void)UnmountMapFolder();
    if (TErrorId mountErr = MountMapFolder(mapName.c_str())) return mountErr;
    return XmlLoadRecordFile(mapDescr, "CurrentMap/map.xml");
  });
  if (!err) return;
  ReportMissingGame(gameName);
  throw CVXPersistException(ERR_MAPNOTTHESAME);
}

void CVXBasicGame::MakeTeamStatus() {
  teamStatus.reset();
  teamStatus = g_TeamStatusFactory->Make(&timers.syncManager, true);
}

void CVXBasicGame::PersistTeamStatus(CVXPersistStream& stream) {
  if (stream.loading) {
    // The blank panel reads its wheel and thread from the save.
    teamStatus.reset();
    std::unique_ptr<CVXThreadable> loaded = g_TeamStatusFactory->Make(nullptr, false);
    if (!loaded) return;
    loaded->Persist(stream);
    teamStatus = std::move(loaded);
    return;
  }
  if (teamStatus) {
    teamStatus->Persist(stream);
    return;
  }
  // A world without a panel (its making failed) saves an empty one, which
  // leaves the announcements as they are.
  const auto announcements = g_AnnouncementSets;
  std::unique_ptr<CVXThreadable> blank = g_TeamStatusFactory->Make(&timers.syncManager, false);
  g_AnnouncementSets = announcements;
  if (blank) blank->Persist(stream);
}

void CVXBasicGame::PersistStep(EVXGameStep step, CVXPersistStream& stream, const std::function<void()>& body) {
  bool claimed = false;
  if (TErrorId err = g_GameSteps->Run(step, claimed)) throw CVXPersistException(err);
  if (claimed) {
    g_GameSteps->Persist(step, stream);
  } else {
    body();
  }
}

void CVXBasicGame::PersistMap(CVXPersistStream& stream) {
  // The map's width, then the map with every object of its cells.
  u32 width = map ? map->GetWidth() : 0;
  stream.PersistUInt(width, "mapwidth");
  if (!stream.loading) {
    if (map) map->Persist(stream);
    return;
  }
  if (width != 0 && !CVXMap::IsValidSize(width, width)) throw CVXPersistException(ERR_INVALIDFORMAT);
  // A new map starts its exploration's sweep, and the loaded exploration
  // replaces that one: neither is part of the saved run, whose threads word
  // the save already holds. The synchronised wheel folds nothing meanwhile.
  ThreadManager& wheel = timers.syncManager;
  struct THeldChecksum {
    ThreadManager& held;
    u32* target = held.GetChecksumTarget();
    ~THeldChecksum() { held.SetChecksumTarget(target); }
  } heldChecksum{wheel};
  wheel.SetChecksumTarget(nullptr);
  DeleteMap();
  if (width == 0) return;
  map = std::make_unique<CVXMap>(width);
  g_CurrentMap = map.get();
  map->Persist(stream);
}

TErrorId CVXBasicGame::LoadTerrainLayers() {
  auto types = std::make_unique<CVXTerrainTypeList>();
  if (TErrorId err = types->Load(TERRAIN_LAYERS_FILE)) {
    GameLogLine("Error loading terrain layers\n");
    // Layers whose texture did not load keep their colours: only a file
    // that gave no layer at all stops the world.
    if (types->GetLoadedCount() == 0) return err;
  }
  if (g_TerrainTypes == terrainTypes.get()) g_TerrainTypes = nullptr;
  terrainTypes = std::move(types);
  g_TerrainTypes = terrainTypes.get();
  return nullptr;
}

TErrorId CVXBasicGame::LoadSeasonDecors() {
  // Read only when the season changes: a second game of the same season
  // keeps the types it has.
  const i32 season = gameData.season;
  if (g_DecorTypes.loaded && g_DecorTypes.season == season) return nullptr;
  return LoadDecorTypes(SEASON_DECORS_FILE, season);
}

void CVXBasicGame::CreateEmptyMap(const TVXBasicGameSettings& settings) {
  DeleteMap();
  // The map's content comes from the save; a save names its own size when
  // the settings give none.
  if (settings.sizex != settings.sizey) return;
  const u32 width = static_cast<u32>(settings.sizex);
  if (settings.sizex <= 0 || !CVXMap::IsValidSize(width, width)) return;
  map = std::make_unique<CVXMap>(width);
  g_CurrentMap = map.get();
}

TErrorId CVXBasicGame::LoadMap() {
  DeleteMap();
  TErrorId err = LoadMapFromFolder(CURRENT_MAP_FOLDER, map, &mapDescr);
  if (!map) return err;
  g_CurrentMap = map.get();
  // Room for the developer's key scripts that wait, beside the game's own:
  // the slot table cannot grow once the victory scripts run.
  if (map->GetMaxScripts() < KEY_SCRIPT_THREAD_SLOT + 1) map->SetMaxScripts(KEY_SCRIPT_THREAD_SLOT + 1);
  if (!err) {
    LoadConversationRegistries();
    LoadMapSequences(*map, Constants());
  }
  return err;
}

TErrorId CVXBasicGame::BuildRandomMap(const TVXRandomMapSettings& request, std::string& where) {
  where.clear();
  DeleteMap();
  const CHashIni* ini = Constants();
  if (!ini) return ERR_UNKNOWN;
  // The generation draws the peoples still open into its own copy: the
  // settings' record stays as the setup left it, for a restart.
  TVXRandomMapSettings drawn = request;
  TVillageSites sites;
  const TErrorId err = GenerateGameMap(drawn, syncRandom, *ini, map, where, &sites);
  if (map) {
    g_CurrentMap = map.get();
    if (map->GetMaxScripts() < KEY_SCRIPT_THREAD_SLOT + 1) map->SetMaxScripts(KEY_SCRIPT_THREAD_SLOT + 1);
  }
  // Each player starts where the generator put its stronghold, as a
  // scenario's player descriptions give their start points.
  if (!err) {
    for (const TPlayerSites& site : sites.slots) {
      if (site.slot < 0 || site.slot >= PLAYER_COUNT) continue;
      players[site.slot].startX = site.stronghold.x;
      players[site.slot].startY = site.stronghold.y;
    }
  }
  return err;
}

TErrorId CVXBasicGame::GenerateMap(const TVXRandomMapSettings& request) {
  std::string where;
  const TErrorId err = BuildRandomMap(request, where);
  if (err) {
    GameLogLine((std::string("Random map not made: ") + err + " " + where).c_str());
    if (CMapGenerationWatch* watch = ActiveMapGenerationWatch()) {
      watch->word = err;
      watch->where = where;
    } else {
      g_GameParts->ShowGameError(err);
    }
  }
  return err;
}

void CVXBasicGame::ReplaceMutableSettlementsOfNewGame(const TVXBasicGameSettings& settings) {
  const CHashIni* ini = Constants();
  if (!map || !ini || g_WorldMode->IsEditor()) return;
  // The peoples as the start drew them: a random or mutable race is a people by now.
  TMutablePlayers owners;
  for (i32 n = 0; n < PLAYER_COUNT && n < 16; ++n) {
    owners.race[n] = static_cast<u8>(settings.playerdata[n].race);
    owners.control[n] = static_cast<u8>(settings.playerdata[n].control);
  }
  (void)ReplaceNewGameSettlements(*map, owners, syncRandom, *ini);
}

void CVXBasicGame::DeleteMap() {
  if (!map) return;
  if (g_CurrentMap == map.get()) g_CurrentMap = nullptr;
  map.reset();
}

void CVXBasicGame::AdjustSettlements(const TVXBasicGameSettings& settings) {
  if (!map) return;
  for (std::unique_ptr<CVXPersistent>& slot : map->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || settlement->GetPlayerIndex() == NEUTRAL_SETTLEMENT_OWNER) continue;
    CVXWarehouse* store = settlement->GetWarehouse();
    if (store && settings.startinggold != -1 && settlement->goldProduction != 0) {
      (void)store->TakeResource(store->GetStock(RESOURCE_GOLD), RESOURCE_GOLD);
      store->AddResource(settings.startinggold, RESOURCE_GOLD);
    }
    // Toward zero, as the integer division does; wide, so no value read wraps.
    settlement->maxPopulation = static_cast<i32>(static_cast<i64>(settlement->maxPopulation) * settings.worldpop / 100);
  }
  if (settings.exploration == 0) map->GetExploration().ExploreAll();
}

void CVXBasicGame::StartPlayerBonuses(const TVXBasicGameSettings& settings) {
  std::array<TBonusChoice, BONUS_PLAYERS> choices;
  for (i32 i = 0; i < BONUS_PLAYERS; ++i) {
    choices[static_cast<size_t>(i)] = {settings.playerdata[i].bonusindex, settings.playerdata[i].real != 0};
  }
  std::vector<TBonusTownhall> townhalls;
  if (map) {
    for (const std::unique_ptr<CVXPersistent>& slot : map->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      if (!settlement) continue;
      const auto* building = ObjectCast<CVXMapObj>(HandleGet(settlement->centralBuilding));
      const CVXScriptClass* scriptClass = building ? building->GetScriptClass() : nullptr;
      if (scriptClass && scriptClass->IsKindOfName("BaseTownhall")) {
        townhalls.push_back({settlement->GetPlayerIndex(), settlement->handle});
      }
    }
  }
  CreatePlayerBonus(&timers.syncManager, choices, townhalls);
}

void CVXBasicGame::DeleteObjectsLeftOffMap() {
  // A map that still lives (a scene's own) holds its objects itself.
  if (g_CurrentMap) return;
  // Items go with their carriers and units with their holders: only script
  // objects are roots here, each looked up again after the one before went.
  for (u32 handle = 0; handle < HANDLE_COUNT; ++handle) {
    auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(handle)));
    if (object) delete object;
  }
}
