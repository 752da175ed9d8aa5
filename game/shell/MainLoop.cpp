#include "game/shell/MainLoop.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/FileReplacement.h"
#include "engine/render/CVXConsole.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/modes/CVXEndMultiplayerDialog.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/services/GameRequests.h"
#include "game/ui/CVXUIInnTravel.h"
#include "game/sound/CVXCursorSet.h"
#include "game/shell/EditorHost.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellServices.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

TService<IVXEditorHost> g_EditorHost;

namespace {

// The game the main loop made (also through a saved game or a replay);
// g_Game while it lives.
std::unique_ptr<CVXBasicGame> g_LoopGame;
// The services of the running program, while registered.
CMainLoopServices* g_LoopServices = nullptr;

constexpr char CURSOR_WAIT[] = "wait";
constexpr char CURSOR_DEFAULT[] = "default";

// The batch game's record, beside the results in "BatchRunLogPath".
constexpr char BATCH_SETTINGS_FILE[] = "default.ss";
constexpr char BATCH_RESULTS_EXTENSION[] = ".stats";
// The unattended batch game: as fast as it goes; the game's description
// starts it for player 15 (nobody's seat).
constexpr i32 BATCH_GAME_SPEED = 100000;
constexpr i32 BATCH_START_PLAYER = 15;
// The four peoples a batch game draws from (two bits of a random number).
constexpr i32 BATCH_RACES[] = {rGaul, rRoman, rIberian, rCarthage};

// The sizes of the pictures beside saved games and in crash reports.
constexpr i16 THUMBNAIL_WIDTH = 200;
constexpr i16 THUMBNAIL_HEIGHT = 150;

const char* const PLAYER_STATE_WORDS[] = {"plNone", "plPlay", "plDead", "plWin"};

void SetCursor(const char* name) { (void)SetCursorByName(name); }

void LogLine(const char* text) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n %s", text);
}

const char* Translated(const char* english) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(english, "") : english;
}

// A failed save or load: the message box of "MenuIni/TransErr.ini" with the
// translated text; the loop waits until it is closed.
void ShowLoopError(const char* english) { g_GameParts->ShowGameError(Translated(english)); }

void PrintOnConsole(const char* english) {
  CVXConsole* console = g_Game ? g_Game->GetConsole() : nullptr;
  if (console) console->Printf("%s", Translated(english));
}

void InstallEdgeScroll() {
  if (g_MessageHeap) (void)InstallEdgeScrollFilter(*g_MessageHeap);
}

void RemoveEdgeScroll() {
  if (g_MessageHeap) RemoveEdgeScrollFilter(*g_MessageHeap);
}

void ResumeGame() {
  if (g_Game) g_Game->Resume(0);
}

// A game of the main loop, given the run's clock and constants.
template <class TGame>
TGame* MakeLoopGame() {
  auto made = std::make_unique<TGame>();
  TGame* game = made.get();
  if (g_LoopServices) {
    const CMainLoopServices::TOptions& options = g_LoopServices->Options();
    if (options.clock) game->osClock = options.clock;
    if (options.constants) game->constants = options.constants;
  }
  g_LoopGame = std::move(made);
  return game;
}

// The editor's game, made by the editor, owned by the main loop like the
// others.
CVXBasicGame* AdoptLoopGame(std::unique_ptr<CVXBasicGame> made) {
  CVXBasicGame* game = made.get();
  if (game && g_LoopServices) {
    const CMainLoopServices::TOptions& options = g_LoopServices->Options();
    if (options.clock) game->osClock = options.clock;
    if (options.constants) game->constants = options.constants;
  }
  g_LoopGame = std::move(made);
  return game;
}

// The editor's settings while its test game runs.
std::unique_ptr<TVXBasicGameSettings> g_EditorSettingsKept;

// Destroys the game the main loop made; a game made elsewhere stays its
// owner's.
void DestroyLoopGame() { g_LoopGame.reset(); }

// Close, then UnloadGameData, then destroy: the first error; a game whose
// close failed is kept (as it stands) for EndMainLoopGame.
TErrorId CloseAndDestroy() {
  // The menus over the game go with it.
  CloseGameMenu();
  if (!g_Game) return nullptr;
  if (TErrorId err = g_Game->Close()) return err;
  if (TErrorId err = g_Game->UnloadGameData()) return err;
  DestroyLoopGame();
  return nullptr;
}

enum class EPass { Continue, Leave, Return };

struct TPassResult {
  EPass next = EPass::Continue;
  TErrorId error = nullptr;
};

TPassResult Return(TErrorId err) { return {EPass::Return, err}; }

TPassResult ServeSave() {
  if (g_GameParts->ConversationOpen()) return {};
  g_GameRequests.saving = 1;
  SetCursor(CURSOR_WAIT);
  const std::string path = g_GameRequests.saveRequestName;
  if (g_EditorMode && g_Game) {
    // The editor saves its pack; the edits stay when it fails.
    if (TErrorId err = g_Game->Save(path.c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Editor save %s: %s", path.c_str(), err);
      ShowLoopError("Error saving game");
    }
    SetCursor(CURSOR_DEFAULT);
    g_GameRequests.saveRequest = 0;
    g_GameRequests.saving = 0;
    return {};
  }
  if (SaveGame(path.c_str())) {
    ShowLoopError("Error saving game");
  } else {
    PrintOnConsole("Game saved.");
    if (TErrorId err = WriteSaveThumbnail((path + ".bmp").c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Thumbnail %s.bmp: %s", path.c_str(), err);
    }
  }
  SetCursor(CURSOR_DEFAULT);
  g_GameRequests.saveRequest = 0;
  g_GameRequests.saving = 0;
  return {};
}

TPassResult ServeLoad() {
  g_GameRequests.loading = 1;
  SetCursor(CURSOR_WAIT);
  const std::string path = g_GameRequests.loadRequestName;
  if (g_EditorMode && g_Game) {
    // The editor opens another pack in its session; one that cannot be read
    // leaves the editor on its game.
    const TErrorId opened = g_Game->Load(path.c_str());
    g_GameRequests.loadRequest = 0;
    g_GameRequests.loading = 0;
    SetCursor(CURSOR_DEFAULT);
    if (opened) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Editor open %s: %s", path.c_str(), opened);
      ShowLoopError("Error loading game");
      // The session closed before the pack failed to start: no game is left.
      if (!g_Game->worldCreated) return Return(opened);
    }
    return {};
  }
  const TErrorId err = LoadGame(path.c_str());
  auto clear = [] {
    g_GameRequests.loadRequest = 0;
    g_GameRequests.loading = 0;
  };
  if (err == ERR_MAPNOTTHESAME) {
    // The saved game's map is gone: the game ends without an error.
    DestroyLoopGame();
    clear();
    SetCursor(CURSOR_DEFAULT);
    return Return(nullptr);
  }
  if (!err) {
    PrintOnConsole("Game loaded.");
    ResumeGame();
  } else if (err == ERR_FILENOTFOUND) {
    ResumeGame();
  } else {
    LogLine("Error Loading Game");
    CLog& log = GetLog();
    if (log.enabled) log.Printf(" %s: %s", path.c_str(), err);
    ShowLoopError(err == ERR_SAVEDAMAGED ? "This saved game is damaged and cannot be loaded." : "Error loading game");
    // A file refused before the running game was touched leaves it running;
    // one that failed later left no game, and the loop ends.
    if (!g_Game) {
      clear();
      SetCursor(CURSOR_DEFAULT);
      return Return(err);
    }
    ResumeGame();
  }
  InstallEdgeScroll();
  SetCursor(CURSOR_DEFAULT);
  clear();
  return {};
}

TPassResult ServeReplay() {
  SetCursor(CURSOR_WAIT);
  const TErrorId err = LoadReplay(g_GameRequests.replayRequestName.c_str());
  ResumeGame();
  if (g_UserInput.IsRegistered()) g_UserInput->SetBlocked(0, 1);
  InstallEdgeScroll();
  SetCursor(CURSOR_DEFAULT);
  g_GameRequests.replayRequest = 0;
  if (!err) return {};
  if (err == ERR_INVALIDFORMAT) {
    LogLine("Error Loading demo, invalid format");
    ShowLoopError(
        "This replay is in invalid format and cannot be loaded. It has probably been saved with a different version "
        "of the game!");
    if (g_Game) return {};
  }
  return Return(err);
}

TPassResult ServeMapChange() {
  if (g_GameParts->ConversationOpen()) return {};
  if (!g_Game) {
    g_GameRequests.mapChangeRequest = 0;
    return {};
  }
  g_Game->Pause(0);
  g_Game->ClosePauseMenu();
  SetCursor(CURSOR_WAIT);
  if (TErrorId err = g_Game->ChangeMap(g_GameRequests.mapChangeTarget.c_str())) {
    LogLine("Error changing maps");
    SetCursor(CURSOR_DEFAULT);
    g_GameRequests.mapChangeRequest = 0;
    // A change that failed before the map was left leaves the game as it
    // was: it goes on there.
    if (g_Game->MapKeptByFailedChange()) {
      g_Game->Resume(0);
      return {};
    }
    return Return(err);
  }
  SetCursor(CURSOR_DEFAULT);
  g_GameRequests.mapChangeTarget.clear();
  g_GameRequests.mapChangeRequest = 0;
  g_Game->Resume(0);
  return {};
}

TPassResult ServeEditorSwitch() {
  g_GameRequests.editorSwitchRequest = 0;
  if (g_EditorMode) {
    SetCursor(CURSOR_WAIT);
    const TErrorId err = TestMapFromEditor();
    SetCursor(CURSOR_DEFAULT);
    // A test play refused before the editor closed leaves it running.
    if (err && !g_Game) return Return(err);
    return {};
  }
  if (g_GameRequests.testPlay) {
    SetCursor(CURSOR_WAIT);
    const TErrorId err = ReturnToEditor();
    SetCursor(CURSOR_DEFAULT);
    if (err) return Return(err);
  }
  return {};
}

// Whether the restart may continue from the script's last saved game: an
// adventure-style game whose last script save belongs to the same game folder.
bool RestartFromScriptSave(bool adventure) {
  if (!adventure || g_GameRequests.lastScriptSave.empty() || !g_GameSettings) return false;
  if (!FileExists(g_GameRequests.lastScriptSave.c_str())) return false;
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(g_GameRequests.lastScriptSave.c_str(), FILE_MODE_READ_SHARED, &err);
  if (!file) return false;
  return ReadSavedGamePath(*file) == g_GameSettings->gamepath;
}

TPassResult ServeRestart() {
  g_GameRequests.restartRequest = 0;
  SetCursor(CURSOR_WAIT);
  const bool adventure = g_Game && g_Game->gameData.adventure != 0;
  RemoveEdgeScroll();
  if (TErrorId err = CloseAndDestroy()) {
    SetCursor(CURSOR_DEFAULT);
    return Return(err);
  }
  TErrorId err = nullptr;
  if (RestartFromScriptSave(adventure)) {
    err = LoadGame(g_GameRequests.lastScriptSave.c_str());
    if (!err) {
      ResumeGame();
      InstallEdgeScroll();
    }
  } else {
    err = StartGameFromSettings();
    if (!err) err = BeginGame();
  }
  SetCursor(CURSOR_DEFAULT);
  if (err) return Return(err);
  return {};
}

// Step a of a pass: the first pending request, and only that one.
TPassResult ServeRequest() {
  if (g_GameRequests.saveRequest) return ServeSave();
  if (g_GameRequests.loadRequest) return ServeLoad();
  if (g_GameRequests.replayRequest) return ServeReplay();
  if (g_GameRequests.mapChangeRequest) return ServeMapChange();
  if (g_GameRequests.editorSwitchRequest) return ServeEditorSwitch();
  if (g_GameRequests.restartRequest) return ServeRestart();
  if (g_GameRequests.abortGame) {
    g_GameRequests.abortGame = 0;
    // Leaving a test game goes back to the editor.
    if (g_GameRequests.testPlay) return ServeEditorSwitch();
    return {EPass::Leave, nullptr};
  }
  return {};
}

i32 Pump(const TMainLoopRun& run) {
  // The sounds that ended since the last pass start their successors here.
  if (g_SoundManager) g_SoundManager->ServiceNotifications();
  if (run.pump) return run.pump();
  return g_OSApp ? g_OSApp->PumpMessages() : 1;
}

TErrorId WriteWindowPicture(const char* path, i16 width, i16 height) {
  CBitmap* surface = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
  if (!surface) return ERR_BADPARAMS;
  return WriteScaledPicture(*surface, width, height, path);
}

}  // namespace

u16 PixelAs555(const CBitmap& picture, i32 x, i32 y) {
  const u32 value = picture.GetPixel(x, y);
  switch (picture.GetType()) {
    case PIXEL_555:
      return static_cast<u16>(value & 0x7FFF);
    case PIXEL_565:
      return static_cast<u16>(((value >> 1) & 0x7FE0) | (value & 0x1F));
    case PIXEL_24:
    case PIXEL_32:
      return static_cast<u16>(((value >> 9) & 0x7C00) | ((value >> 6) & 0x03E0) | ((value >> 3) & 0x1F));
    default:
      return 0;
  }
}

TErrorId StartGameFromSettings() {
  g_GameRequests.abortGame = 0;
  if (g_EditorMode) {
    std::unique_ptr<CVXBasicGame> editor = g_EditorHost->MakeEditorGame();
    if (!editor || !g_GameSettings || !ObjectCast<TVXEditSettings>(g_GameSettings.get())) {
      LogLine("The editor is not available");
      return ERR_UNKNOWN;
    }
    (void)AdoptLoopGame(std::move(editor));
    return nullptr;
  }
  if (!g_GameSettings) {
    LogLine("Invalid game settings");
    return ERR_UNKNOWN;
  }
  TVXBasicGameSettings& settings = *g_GameSettings;
  if (settings.CastTo(TVXGameMultiSettings::CLASS_ID)) {
    (void)MakeLoopGame<CVXGameMultiplayer>();
    return nullptr;
  }
  if (settings.CastTo(TVXGameSingleSettings::CLASS_ID)) {
    (void)MakeLoopGame<CVXGameSingle>();
    return nullptr;
  }
  if (settings.CastTo(TVXGameAdvSettings::CLASS_ID)) {
    (void)MakeLoopGame<CVXGameAdv>();
    return nullptr;
  }
  LogLine("Unrecognized type of game settings");
  return ERR_UNKNOWN;
}

TErrorId BeginGame() {
  SetCursor(CURSOR_WAIT);
  if (!g_GameSettings || !g_Game) return ERR_UNKNOWN;
  if (TErrorId err = g_Game->LoadGameData()) return err;
  if (TErrorId err = g_Game->Init(*g_GameSettings)) return err;
  g_Game->Resume(0);
  InstallEdgeScroll();
  return nullptr;
}

TErrorId RunMainLoop(const TMainLoopRun& run) {
  // A map change asked for closes the inn travel dialog.
  g_BeforeMapChange = &CloseInnTravelDialog;
  if (g_GameRequests.loadRequest || g_GameRequests.replayRequest) {
    // The load or replay makes the game: one made for the settings but never
    // begun goes, so that the new game loads the game data itself.
    if (g_Game && !g_Game->gameTime.lastRealTime) DestroyLoopGame();
  } else {
    SetCursor(CURSOR_WAIT);
    const TErrorId err = BeginGame();
    SetCursor(CURSOR_DEFAULT);
    if (err) return err;
  }
  if (g_EditorMode && g_SoundManager) g_SoundManager->StopAll();
  u32 passes = 0;
  // An error in a run nobody watches ends it at once (its box was not shown).
  const auto failed = [] { return !UnattendedRunFailure().empty(); };
  for (i32 alive = Pump(run); alive; alive = Pump(run)) {
    const TPassResult served = ServeRequest();
    if (served.next == EPass::Return) return served.error;
    if (served.next == EPass::Leave) break;
    if (!g_Game || failed()) break;
    if (g_GameRequests.batchRun && g_Game->gameOver) {
      if (TErrorId err = WriteGameResults(nullptr)) {
        CLog& log = GetLog();
        if (log.enabled) log.PrintLine("Batch results: %s", err);
      }
      break;
    }
    if (run.beforeFrame) run.beforeFrame();
    if (TErrorId err = g_Game->UpdateFrame()) {
      LogLine("An error occured during play");
      return err;
    }
    if (run.afterFrame) run.afterFrame();
    if (failed()) break;
    if (run.frames && ++passes >= run.frames) break;
    if (run.ticks && g_Game && g_Game->gameTime.tickCount >= run.ticks) {
      if (run.atTickLimit) run.atTickLimit();
      break;
    }
  }
  if (run.beforeClose && g_Game) run.beforeClose();
  SetCursor(CURSOR_WAIT);
  RemoveEdgeScroll();
  const TErrorId err = CloseAndDestroy();
  SetCursor(CURSOR_DEFAULT);
  if (!err && failed()) return ERR_UNATTENDEDFAILURE;
  return err;
}

void EndMainLoopGame() {
  RemoveEdgeScroll();
  if (g_Game) {
    (void)g_Game->Close();
    (void)g_Game->UnloadGameData();
  }
  DestroyLoopGame();
}

TErrorId ReadBatchSettings(CVXPersistStream& stream, std::unique_ptr<TVXBasicGameSettings>& settings) {
  settings.reset();
  auto record = std::make_unique<TVXGameSingleSettings>();
  try {
    record->Persist(stream);
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  settings = std::move(record);
  return nullptr;
}

TErrorId ReadBatchSettings(const char* path, std::unique_ptr<TVXBasicGameSettings>& settings) {
  settings.reset();
  try {
    CVXPersistStreamLoad stream;
    stream.Open(path);
    if (TErrorId err = ReadBatchSettings(stream, settings)) return err;
    stream.Close();
  } catch (const CVXPersistException& e) {
    settings.reset();
    return e.error;
  }
  return nullptr;
}

void MakeBatchSettingsUnattended(TVXGameSingleSettings& settings, const std::function<u32()>& next) {
  settings.gamespeed = BATCH_GAME_SPEED;
  settings.fogofwar = 0;
  settings.exploration = 0;
  settings.playerdata[0].control = ctrComputer;
  settings.playerdata[0].aiscript = settings.playerdata[1].aiscript;
  settings.playerdata[0].difficulty = settings.playerdata[1].difficulty;
  settings.normalseed = next();
  settings.syncseed = next();
  settings.gamedata.startPlayer = BATCH_START_PLAYER;
  for (TVXPlayerData& slot : settings.playerdata) slot.race = BATCH_RACES[(next() >> 2) & 3];
}

TErrorId RunTestGame(const char* batchLogPath, const TMainLoopRun& run) {
  g_GameRequests.batchRun = 1;
  const std::string path = std::string(batchLogPath ? batchLogPath : "") + BATCH_SETTINGS_FILE;
  std::unique_ptr<TVXBasicGameSettings> read;
  if (TErrorId err = ReadBatchSettings(path.c_str(), read)) return err;
  std::srand(g_OSApp ? g_OSApp->GetTime() : 0);
  MakeBatchSettingsUnattended(static_cast<TVXGameSingleSettings&>(*read), [] { return static_cast<u32>(std::rand()); });
  g_GameSettings = std::move(read);
  if (TErrorId err = StartGameFromSettings()) return err;
  return RunMainLoop(run);
}

TErrorId TestMapFromEditor() {
  if (!g_EditorMode || !g_Game || !g_GameSettings) return ERR_UNKNOWN;
  std::unique_ptr<TVXBasicGameSettings> test;
  if (TErrorId err = g_EditorHost->PrepareTestPlay(test)) return err;
  if (!test) return ERR_UNKNOWN;
  RemoveEdgeScroll();
  if (TErrorId err = CloseAndDestroy()) return err;
  g_EditorSettingsKept = std::move(g_GameSettings);
  g_GameSettings = std::move(test);
  g_EditorMode = 0;
  g_GameRequests.testPlay = 1;
  TErrorId err = StartGameFromSettings();
  if (!err) err = BeginGame();
  // A test game that cannot start goes back to the editor.
  if (err) {
    LogLine("The test game could not start");
    if (TErrorId back = ReturnToEditor()) return back;
  }
  return nullptr;
}

TErrorId ReturnToEditor() {
  if (!g_EditorSettingsKept) return ERR_UNKNOWN;
  RemoveEdgeScroll();
  if (TErrorId err = CloseAndDestroy()) return err;
  g_GameRequests.testPlay = 0;
  g_EditorMode = 1;
  g_GameSettings = std::move(g_EditorSettingsKept);
  if (TErrorId err = StartGameFromSettings()) return err;
  if (TErrorId err = BeginGame()) return err;
  g_EditorHost->AfterTestPlay();
  return nullptr;
}

std::string GameResultsText() {
  std::string text;
  char line[160];
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    const char* race = g_GameSettings ? GetRaceName(g_GameSettings->playerdata[slot].race) : "";
    // The random-map table has teams for the first eight slots only.
    const i32 team =
        g_GameSettings && slot < static_cast<i32>(RANDOM_MAP_SLOTS) ? g_GameSettings->rmsettings.teams[slot] : 0;
    const CVXPlayer* player = g_Game ? g_Game->GetPlayer(static_cast<u32>(slot)) : nullptr;
    const i32 status = player ? player->status : PLAYER_STATUS_NONE;
    const char* state = status >= 0 && status <= PLAYER_STATUS_WON ? PLAYER_STATE_WORDS[status] : "";
    std::snprintf(line, sizeof line, "Player %d, race %s, team %d, state %s\n", slot, race ? race : "", team, state);
    text += line;
  }
  std::snprintf(line, sizeof line, "\nGame Tick: %u\n", g_Game ? g_Game->gameTime.tickCount : 0u);
  text += line;
  return text;
}

TErrorId WriteGameResults(const char* path) {
  std::string target = path ? path : "";
  if (!path) {
    if (!g_LoopServices) return ERR_BADPARAMS;
    const CMainLoopServices::TOptions& options = g_LoopServices->Options();
    target = options.batchRunLogPath + options.logStem + BATCH_RESULTS_EXTENSION;
  }
  const std::string text = GameResultsText();
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(target.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  u32 done = 0;
  if (TErrorId written = file->Write(text.data(), static_cast<u32>(text.size()), &done)) return written;
  return replacement.Commit(std::move(file));
}

TErrorId WriteScaledPicture(const CBitmap& picture, i16 width, i16 height, const char* path) {
  const i32 fromWidth = picture.GetWidth();
  const i32 fromHeight = picture.GetHeight();
  if (fromWidth <= 0 || fromHeight <= 0 || width <= 0 || height <= 0 || !path) return ERR_BADPARAMS;
  CBitmap scaled;
  if (TErrorId err = scaled.Create(width, height, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) return err;
  for (i32 y = 0; y < height; ++y) {
    const i32 fromY = y * fromHeight / height;
    for (i32 x = 0; x < width; ++x) scaled.SetPixel(x, y, PixelAs555(picture, x * fromWidth / width, fromY));
  }
  // The picture is the user's: a cut write never takes its name.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  if (TErrorId written = WriteBmp(file.get(), &scaled)) return written;
  return replacement.Commit(std::move(file));
}

TErrorId WriteSaveThumbnail(const char* path) { return WriteWindowPicture(path, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT); }


CMainLoopServices::CMainLoopServices(TOptions newOptions) : options(std::move(newOptions)) { g_LoopServices = this; }

CMainLoopServices::~CMainLoopServices() {
  if (g_LoopServices == this) g_LoopServices = nullptr;
}

CVXGameSingle* CMainLoopServices::MakeSingleGame() { return MakeLoopGame<CVXGameSingle>(); }

CVXGameAdv* CMainLoopServices::MakeAdventureGame() { return MakeLoopGame<CVXGameAdv>(); }

void CMainLoopServices::DropGame() {
  if (!g_Game) return;
  auto* played = ObjectCast<CVXGame>(g_Game);
  // A game that has run closes first (as its own load does).
  if (!played || g_Game->gameTime.lastRealTime) (void)g_Game->Close();
  DestroyLoopGame();
  g_LastSavedGame.clear();
}

bool CMainLoopServices::BatchRun() { return g_GameRequests.batchRun != 0; }

void CMainLoopServices::RequestRestart() {
  if (options.restartOnEndGame) ::RequestRestart();
}

void CMainLoopServices::EndGameForLocalPlayer() {
  if (g_GameRequests.batchRun) return;
  CloseGameMenu();
  (void)OpenGameMenu();
}

bool CMainLoopServices::HasGame() { return g_Game != nullptr; }
bool CMainLoopServices::IsTestPlay() { return g_GameRequests.testPlay != 0; }

i32 CMainLoopServices::AskSaveChanges() { return g_EditorMode && g_Game ? g_EditorHost->AskSaveChanges() : 1; }
void CMainLoopServices::OpenEndMultiplayer() {
  if (g_Desktop) (void)OpenEndMultiplayerDialog(*g_Desktop);
}
bool CMainLoopServices::NetworkHasPlayers() { return g_Transport && g_Transport->LobbyPlayerMask() != 0; }
void CMainLoopServices::RequestEditorSwitch() { ::RequestEditorSwitch(); }

void CMainLoopServices::QuitGame() {
  if (g_Game) g_Game->Quit();
}
