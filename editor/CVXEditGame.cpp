#include "editor/CVXEditGame.h"

#include <cstring>

#include "editor/CObjPropsDlg.h"
#include "editor/CUIAdvBrowseable.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvMapsListPage.h"
#include "editor/CVXEditBar.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorWindows.h"
#include "editor/tools/BrushToolFactories.h"
#include "editor/tools/CVXAreaToolWnd.h"
#include "editor/tools/CBrowser.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXObjPlaceTool.h"
#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/CVXWallPlaceTool.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/TerrainPainter.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/Passability.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameFolderMount.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/Shipyards.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/Notes.h"
#include "game/shell/Installation.h"
#include "game/shell/ShellConfig.h"
#include "zovm/base/OsServices.h"
#include "zovm/base/Strings.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CTransFS.h"
#include "zovm/file/CZPFS.h"
#include "zovm/ui/CDesktop.h"

CVXEditGame* g_EditGame = nullptr;

namespace {

bool g_EditorModified = false;

constexpr char MAP_PREFIX[] = "CurrentMap/";
constexpr char MAPS_FOLDER[] = "CurrentGame/Maps/";
constexpr char GAME_DESCRIPTION_FILE[] = "CurrentGame/game.xml";
constexpr char TEMPLATE_CONTEXT[] = "map template";
constexpr i32 STATUS1_X = 10;
constexpr i32 STATUS1_FROM_BOTTOM = 30;
constexpr i32 STATUS2_FROM_RIGHT = 100;
constexpr i32 STATUS2_FROM_BOTTOM = 40;
// The suffix the game folder's mount opens the pack under.
constexpr char MOUNTED_PACK_SUFFIX[] = ".BFZP";
constexpr u16 HOLD_PACK_MODE = FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE;

// The shadow store: in the user's folder, where the program keeps its own
// files; in memory when there is none (nothing is left in the current
// folder).
TFilePtr OpenShadowStore(TErrorId* error) {
  std::string folder;
  if (GetUserConfigFolder(folder)) {
    const std::string own = folder + "/" + INSTALL_RECORD_FOLDER;
    const TErrorId made = FileMakeDir(folder.c_str(), INSTALL_RECORD_FOLDER);
    if (!made || made == ERR_ALREADYEXISTS) {
      TFilePtr store = FileOpen((own + "/" + EDITOR_SHADOW_STORE).c_str(), FILE_MODE_CREATE_ALWAYS, error);
      if (store) return store;
    }
  }
  if (error) *error = nullptr;
  return std::make_unique<CStoreFile>();
}

// The session never writes its pack through the mount (the shadow store
// takes every change, a save replaces the file whole): the view holds the
// file for reading only, sharing it, so that the pack can be read again
// while the session lives (the same pack opened again reads its settings
// first). Without such an open the view keeps the file it holds.
void HoldPackForReading(CShadowFile& view, const std::string& packFile) {
  TFilePtr file = FileOpen(packFile.c_str(), HOLD_PACK_MODE, nullptr);
  if (file) (void)view.SetUnderlying(TFileHold(std::move(file)));
}

// The scripts' environment as the game's initial one: the binary persist
// stream's bytes as they are (not compressed), as the game reads them; the
// stream's or the file's error.
TErrorId WriteEnvironment(CVXEnvironment& environment) {
  CGrowFile body;
  try {
    CVXPersistStreamSave stream;
    stream.Attach(&body);
    environment.Persist(stream);
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(INITIAL_ENVIRONMENT_FILE, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  u32 done = 0;
  if (TErrorId written = file->Write(body.bytes.data(), static_cast<u32>(body.bytes.size()), &done)) return written;
  return done == body.bytes.size() ? nullptr : ERR_WRITEFAIL;
}

std::string Translated(const std::string& text) {
  if (text.empty() || !g_GameTranslationTable) return text;
  const char* found = g_GameTranslationTable->Translate(text.c_str(), TEMPLATE_CONTEXT);
  return found ? found : text;
}

// The editor has no first tick to wait for: its first picture is painted
// at once over the whole screen, whatever the screen showed before (the
// menu, a test game) and whether or not a game left it held still.
void PaintWholeScreen() {
  if (!g_Desktop) return;
  g_Desktop->ModifyStyle(0, DS_SUSPENDED, 0);
  TWinRect all;
  g_Desktop->GetRect(&all);
  g_Desktop->InvalidateRect(all, g_Desktop, 0);
  g_Desktop->UpdateVisibility(0);
  g_Desktop->Flush();
}

}  // namespace

bool IsNewGamePack(const std::string& pack) {
  return StrICmp(pack.c_str(), EMPTY_ADVENTURE_PACK) == 0 || StrICmp(pack.c_str(), EMPTY_SCENARIO_PACK) == 0;
}

bool IsMapFolderFile(const std::string& path) {
  const size_t prefix = sizeof MAP_PREFIX - 1;
  return path.size() > prefix && StrNICmp(path.c_str(), MAP_PREFIX, static_cast<u32>(prefix)) == 0 &&
         IsPlainFolderName(path.c_str() + prefix) && path.compare(prefix, std::string::npos, ".") != 0;
}

i32 NextSeason(i32 season) { return season >= 1 && season < SEASON_COUNT ? season + 1 : 1; }

void SetEditorModified() { g_EditorModified = true; }
bool IsEditorModified() { return g_EditorModified; }
void ClearEditorModified() { g_EditorModified = false; }

CVXEditGame::CVXEditGame() {
  for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) playerData[n].SetIndexDefaults(n);
  g_EditGame = this;
}

CVXEditGame::~CVXEditGame() {
  if (g_EditGame == this) g_EditGame = nullptr;
  if (g_UndoStack == undoStack.get()) g_UndoStack = nullptr;
  (void)UnmountMapFolder();
  (void)UnmountGameFolder();
}

const char* CVXEditGame::GetStartMapName() {
  if (!mapName.empty()) return mapName.c_str();
  for (const std::string* name : {&gameData.lastEditedMap, &gameData.startMap}) {
    if (!name->empty() && maps.contains(*name)) return name->c_str();
  }
  return maps.empty() ? gameData.startMap.c_str() : maps.begin()->first.c_str();
}

TErrorId CVXEditGame::SaveMap() {
  // No change waits in a page's queue while the files are written.
  if (TErrorId err = ApplyAllPages()) return err;
  if (g_MapNoteSet) {
    if (TErrorId err = g_MapNoteSet->Save(MAP_NOTES_FILE, true)) return err;
  }
  if (TErrorId err = SaveSequenceInfos(mapSequences, SEQUENCES_OF_MAP)) return err;
  if (TErrorId err = mapDescr.WriteXml(MAP_DESCRIPTION_FILE)) return err;
  // The current tool's previews are no part of the map.
  CVXToolWnd* tool = g_CurrentToolWnd;
  if (tool) tool->StashPreviews();
  const TErrorId err = CVXBasicGame::SaveMap();
  if (tool && tool == g_CurrentToolWnd) tool->RestorePreviews();
  return err;
}

TErrorId CVXEditGame::CreateWorld(const char* newMapName, i32 newGame) {
  // The records of the map that goes are not written into the next one.
  if (undoStack) undoStack->Clear();
  if (TErrorId err = CVXBasicGame::CreateWorld(newMapName, newGame)) return err;
  // A map without sequences has no file: its list starts empty.
  (void)LoadSequenceInfos(mapSequences, SEQUENCES_OF_MAP);
  if (g_MapNoteSet) LoadMapNoteSet();
  if (fog) HideFogLayers();
  return nullptr;
}

TErrorId CVXEditGame::MountGameFolder(const char* pack) {
  (void)UnmountGameFolder();
  const std::string name = pack ? pack : "";
  if (!IsSafeGamePath(name)) return ERR_BADPARAMS;
  TErrorId storeError = nullptr;
  TFilePtr store = OpenShadowStore(&storeError);
  if (!store) return storeError ? storeError : ERR_OPENFAIL;
  if (TErrorId err = MountGameFolderPack(name.c_str(), gameFolder, std::move(store))) {
    GameLogLine("Can't mount game folder");
    return err;
  }
  readOnly = gameFolder.readOnly != 0;
  if (gameFolder.shadow) HoldPackForReading(*gameFolder.shadow, name + MOUNTED_PACK_SUFFIX);
  gameName = name;
  maps.clear();
  if (TErrorId err = EnumGameMaps(MAPS_FOLDER, maps)) {
    (void)UnmountGameFolder();
    return err;
  }
  return nullptr;
}

TErrorId CVXEditGame::UnmountGameFolder() {
  if (gameFolder.service) (void)::UnmountGameFolder(gameFolder);
  gameFolder = TVXGameFolder{};
  return nullptr;
}

TErrorId CVXEditGame::MountMapFolder(const char* name) {
  const std::string folder = name ? name : "";
  // The name comes from the pack's files: one folder of its maps.
  if (!IsPlainFolderName(folder.c_str())) return ERR_BADPARAMS;
  (void)UnmountMapFolder();
  if (TErrorId err = MountTransFS(MAP_PREFIX, (std::string(MAPS_FOLDER) + folder + "/").c_str())) return err;
  mapName = folder;
  return nullptr;
}

TErrorId CVXEditGame::UnmountMapFolder() {
  delete UnregisterFileService(MAP_PREFIX);
  return nullptr;
}

TErrorId CVXEditGame::CreateGameUI() {
  if (TErrorId err = CVXBasicGame::CreateGameUI()) return err;
  if (!g_Desktop) return nullptr;
  TWinRect desk;
  g_Desktop->GetRect(&desk);
  CGlyphFont* font = g_GameShell->DefaultFont();
  statusLine1 = std::make_unique<CVXConsoleLine>(STATUS1_X, desk.Height() - STATUS1_FROM_BOTTOM, font, CONSOLE_ALIGN_LEFT);
  statusLine2 = std::make_unique<CVXConsoleLine>(desk.Width() - STATUS2_FROM_RIGHT, desk.Height() - STATUS2_FROM_BOTTOM,
                                                 font, CONSOLE_ALIGN_LEFT);
  SetEditorStatusLines(statusLine1.get(), statusLine2.get());
  infoBar = CVXEditBar::Make(EVXEditBarKind::Info, *g_Desktop);
  commandBar = CVXEditBar::Make(EVXEditBarKind::Command, *g_Desktop);
  return nullptr;
}

void CVXEditGame::DestroyGameUI() {
  // The tool goes before the map view it lies on; the explorers outlive a
  // change of map (they are closed with the session).
  CloseMapTools();
  SetEditorStatusLines(nullptr, nullptr);
  // The dialogs hold handles of this map's objects.
  CloseObjPropsFrames();
  CloseEditorWindows();
  commandBar.reset();
  infoBar.reset();
  statusLine2.reset();
  statusLine1.reset();
  CVXBasicGame::DestroyGameUI();
}

TErrorId CVXEditGame::LoadGameData() {
  if (TErrorId err = CVXBasicGame::LoadGameData()) return err;
  InstallEditorKeyFilter();
  ClearEditorModified();
  return nullptr;
}

TErrorId CVXEditGame::UnloadGameData() {
  const TErrorId err = CVXBasicGame::UnloadGameData();
  RemoveEditorKeyFilter();
  return err;
}

TErrorId CVXEditGame::Init(TVXBasicGameSettings& settings) {
  undoStack = std::make_unique<CVXUndoStack>(EDITOR_UNDO_BUDGET);
  g_UndoStack = undoStack.get();
  // The map tools' edits set the session's modified flag.
  SetToolEditHandler(&SetEditorModified);
  RegisterBrushToolFactories();
  RegisterDefaultToolFactory();
  RegisterPlaceObjectToolFactory();
  RegisterWallToolFactory();
  RegisterAreaToolFactories();
  g_DefaultToolHooks.askYesNo = &AskYesNo;
  g_DefaultToolHooks.notifyPages = &NotifyAllPages;
  g_DefaultToolHooks.openProperties = [](const std::vector<THandle>& selection) {
    ReportObjPropsError(OpenObjectProperties(selection));
  };
  if (TErrorId err = CVXBasicGame::Init(settings)) return err;
  for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) playerData[n] = settings.playerdata[n];
  (void)LoadSequenceInfos(gameSequences, SEQUENCES_OF_GAME);
  if (g_GameNoteSet) LoadGameNoteSet();
  if (fog) HideFogLayers();
  if (IsNewGamePack(gameName)) TranslateNewGameTexts();
  NoteShipyardMargin();
  OpenMapTools();
  PaintWholeScreen();
  return nullptr;
}

void CVXEditGame::OpenMapTools() {
  if (!decorToolSettings) decorToolSettings = std::make_unique<TDecorToolSettings>();
  if (!terrainToolSettings) terrainToolSettings = std::make_unique<TTerrainToolSettings>();
  g_DecorToolSettings = decorToolSettings.get();
  g_TerrainToolSettings = terrainToolSettings.get();
  TVXConfig config;
  CHashIni ini(32, 128);
  if (!ini.Load(CONFIG_INI)) ReadConfigValues(ini, config);
  const TMapToolsSource source{&g_DecorTypes, g_TerrainTypes, g_SCRegistry, config.invalidTerrains != 0};
  if (TErrorId err = BuildMapToolsDialog(source)) {
    GameLogLine((std::string("Map tools: ") + err).c_str());
    return;
  }
  RegisterEditorWindow(g_MapToolsDialog, EDITOR_WND_MAP_TOOLS);
}

void CVXEditGame::NoteShipyardMargin() {
  g_ShipyardMargin = 0;
  // One placing session at a time: its registration ends before the next.
  placeTools.reset();
  auto layouts = std::make_unique<CVXSettlementLayouts>();
  const CHashIni* ini = Constants();
  // Without the settlements pack no change reaches further for shipyards,
  // and placed town halls import no layout.
  if (!ini || !g_SCRegistry || layouts->LoadSettlementLayouts(*ini)) layouts.reset();
  if (layouts) g_ShipyardMargin = ShipyardLayoutsHalfExtent(*layouts, *g_SCRegistry);
  placeTools = std::make_unique<CVXPlaceToolSession>(std::move(layouts));
}

void CVXEditGame::CloseMapTools() {
  g_ShipyardMargin = 0;
  SetCurrentTool(nullptr, nullptr);
  placeTools.reset();
  if (g_MapToolsDialog) UnregisterEditorWindow(g_MapToolsDialog);
  CloseMapToolsDialog();
}

void CVXEditGame::TranslateNewGameTexts() {
  for (TVXPlayerData& player : playerData) player.name = Translated(player.name);
  for (std::string* text : {&gameData.name, &gameData.author, &gameData.description, &gameData.victoryThreshold}) {
    *text = Translated(*text);
  }
  maps.clear();
  if (EnumGameMaps(MAPS_FOLDER, maps)) return;
  for (auto& [folder, shown] : maps) shown = Translated(shown);
  mapDescr.name = Translated(mapDescr.name);
}

TErrorId CVXEditGame::Close() {
  // The tree's items go with the registry below: the dialog first.
  CloseMapTools();
  // The object dialogs write their names into objects that still stand.
  CloseObjPropsFrames();
  ResetObjPropsCascade();
  const TErrorId err = CVXBasicGame::Close();
  if (g_UndoStack == undoStack.get()) g_UndoStack = nullptr;
  undoStack.reset();
  SetToolEditHandler(nullptr);
  g_DecorToolSettings = nullptr;
  g_TerrainToolSettings = nullptr;
  decorToolSettings.reset();
  terrainToolSettings.reset();
  CloseAllExplorers();
  CloseEditorWindows();
  DeleteAllBrowseables();
  mapSequences.clear();
  gameSequences.clear();
  return err;
}

TErrorId CVXEditGame::UpdateFrame() {
  const u32 now = Now();
  if (!frameStarted) {
    frameStart = now;
    frameStarted = true;
  }
  const u32 elapsed = now - frameStart;
  timers.realTimeManager.AdvanceTo(elapsed);
  timers.asyncManager.AdvanceTo(elapsed);
  timers.syncManager.AdvanceTo(elapsed);
  return nullptr;
}

TErrorId CVXEditGame::ChangeMap(const char* newMapName) {
  if (TErrorId err = SaveMap()) return err;
  // The explorers' items stand for the old map's content: the trees are
  // emptied while it goes and built again over the new one.
  for (CUIAdvPropertyDlg* dialog : OpenExplorers()) {
    auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
    if (explorer && explorer->GetTree()) ClearExplorerTree(*explorer->GetTree());
  }
  if (TErrorId err = DestroyWorld()) return err;
  mapName.clear();
  if (TErrorId err = CreateWorld(newMapName, 1)) return err;
  if (g_VisibleManager) g_VisibleManager->InvalidateAll();
  RebuildExplorersAfterMapChange();
  return nullptr;
}

TErrorId CVXEditGame::BuildZoomMap() {
  if (IsMapFolderFile(mapDescr.explored) && FileExists(mapDescr.explored.c_str())) {
    (void)FileDelete(mapDescr.explored.c_str());
  }
  mapDescr.explored = EDITOR_ZOOM_MAP_FILE;
  SetEditorModified();
  return BuildZoomMapImage(EDITOR_ZOOM_MAP_FILE);
}

TErrorId CVXEditGame::WriteGameFiles() {
  if (TErrorId err = SaveMap()) return err;
  gameData.lastEditedMap = mapName;
  if (TErrorId err = gameData.WriteXml(GAME_DESCRIPTION_FILE)) return err;
  if (g_GameNoteSet) {
    if (TErrorId err = g_GameNoteSet->Save(GAME_NOTES_FILE, true)) return err;
  }
  if (TErrorId err = SaveSequenceInfos(gameSequences, SEQUENCES_OF_GAME)) return err;
  if (TErrorId err = WritePlayerFiles(playerData)) return err;
  return g_Environment ? WriteEnvironment(*g_Environment) : nullptr;
}

TErrorId CVXEditGame::Save(const char* pack) {
  const std::string target = pack ? pack : "";
  if (target.empty() || !IsSafeGamePath(target) || IsNewGamePack(target)) return ERR_BADPARAMS;
  if (!gameFolder.service || !gameFolder.shadow) return ERR_UNKNOWN;
  if (map) RecalcPassabilityRect(*map, map->GetBounds());
  if (TErrorId err = WriteGameFiles()) return err;
  // The pool's cached blocks into the shadow view (the pack itself is not
  // touched: the shadow keeps every change).
  if (auto* tree = ObjectCast<CZPFS>(gameFolder.service)) {
    if (CHandlePool* pool = tree->GetPool()) {
      if (TErrorId err = pool->Flush()) return err;
    }
  }
  // The whole pack aside, synced, then renamed over the target: a save that
  // fails leaves the old pack (and, under another name, the current one) as
  // it was, and the edits stay in the shadow.
  const std::string packFile = target + EDITOR_PACK_SUFFIX;
  if (TErrorId err = ReplaceFileWithView(*gameFolder.shadow, packFile.c_str())) return err;
  HoldPackForReading(*gameFolder.shadow, packFile);
  gameName = target;
  readOnly = false;
  gameFolder.readOnly = 0;
  ClearEditorModified();
  return nullptr;
}

TErrorId CVXEditGame::Load(const char* pack) {
  if (!g_GameSettings) return ERR_UNKNOWN;
  std::unique_ptr<TVXBasicGameSettings> read;
  // The pack is read before the session is touched: one that cannot be read
  // leaves the editor on its game.
  if (TErrorId err = CreateGameSettings(pack ? pack : "", read, GAME_KIND_EDIT, nullptr)) return err;
  if (!ObjectCast<TVXEditSettings>(read.get())) return ERR_UNKNOWN;
  if (worldCreated) {
    if (TErrorId err = Close()) return err;
  }
  TVXBasicGameSettings& current = *g_GameSettings;
  current.gamepath = read->gamepath;
  current.gamedata = read->gamedata;
  for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) current.playerdata[n] = read->playerdata[n];
  mapName.clear();
  if (TErrorId err = Init(current)) return err;
  // The edits of the pack that went are not the new pack's.
  ClearEditorModified();
  return nullptr;
}

void CVXEditGame::FillTestSettings(TVXBasicGameSettings& settings) const {
  settings.gamepath = gameName;
  settings.gamedata = gameData;
  settings.gamedata.startMap = mapName;
  settings.gamedata.startPlayer = localPlayer ? static_cast<i32>(localPlayer->ID) : settings.gamedata.startPlayer;
  settings.difficulty = difficulty;
  for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) settings.playerdata[n] = playerData[n];
}

TErrorId CVXEditGame::SetSeason(i32 season) {
  if (season == 0 || season == gameData.season) return nullptr;
  const i32 old = gameData.season;
  gameData.season = season;
  // The terrain list is read again in place: the view and the minimap hold it.
  TErrorId err = terrainTypes ? terrainTypes->Load(TERRAIN_LAYERS_FILE) : LoadTerrainLayers();
  if (!err) err = LoadSeasonDecors();
  if (err) {
    gameData.season = old;
    if (terrainTypes) (void)terrainTypes->Load(TERRAIN_LAYERS_FILE);
    return err;
  }
  if (g_VisibleManager) g_VisibleManager->InvalidateAll();
  SetEditorModified();
  return nullptr;
}

TVXPlayerData* CVXEditGame::GetPlayerData(i32 index) {
  return index >= 0 && index < PLAYER_SLOT_COUNT ? &playerData[index] : nullptr;
}

CVXConsoleLine* CVXEditGame::GetStatusLine(i32 index) const {
  return index == 1 ? statusLine1.get() : index == 2 ? statusLine2.get() : nullptr;
}
