#pragma once

#include <functional>
#include <string>

#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/SavedGames.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellWindow.h"
#include "game/ui/GameView.h"
#include "zovm/base/CObject.h"

class CBitmap;
class CVXPersistStream;
class TVXGameSingleSettings;

// What one run of the main loop does beside the game.
struct TMainLoopRun {
  // Passes after which the loop ends as after an abort; 0: until the pump
  // reports the end.
  u32 frames = 0;
  // The tick whose start ends the loop as the frame count does (checked
  // after each pass); 0: none.
  u32 ticks = 0;
  // When the tick limit ends the loop, before its game closes.
  std::function<void()> atTickLimit;
  // Right before each frame of the game (the profiler's frame trigger), and
  // after it (the view's frame: scrolling and drawing).
  std::function<void()> beforeFrame;
  std::function<void()> afterFrame;
  // When the loop ends, before its game closes (the replay of "-record=", the
  // screenshot of a scripted run); not when an error ended it.
  std::function<void()> beforeClose;
  // Pumps the OS messages once; 0 once the program is to end. Default: the
  // OS application's pump (without one the loop runs until a request or the
  // frame count ends it).
  std::function<i32()> pump;
};

// Makes g_Game for g_GameSettings: a multiplayer game, a single game or an
// adventure by the settings' class. "Unknown error" without settings or for
// another class (the editor game does not exist yet). The main loop owns the
// game.
[[nodiscard]] TErrorId StartGameFromSettings();
// Loads g_Game's data and starts it from g_GameSettings, then resumes it and
// installs the edge-scroll filter.
[[nodiscard]] TErrorId BeginGame();
// Runs g_Game frame by frame, serving one posted request per pass (save, load,
// replay, map change, editor switch, restart, abort, in that order), until
// the pump reports the end, the game is aborted, the frames of run are done or
// a batch game is over; then closes and destroys the game. Unless a load or a
// replay request is pending, BeginGame runs first. A failed save or load is
// shown ("MenuIni/TransErr.ini") and the running game goes on; a load or
// replay that leaves no game ends the loop with its error.
[[nodiscard]] TErrorId RunMainLoop(const TMainLoopRun& run);
[[nodiscard]] inline TErrorId RunMainLoop() { return RunMainLoop(TMainLoopRun{}); }
// Closes, unloads and destroys a game the main loop still owns (after an
// error ended the loop); harmless without one.
void EndMainLoopGame();

// The batch test game of "-test": the settings record of "<logPath>default.ss"
// (what "+test" wrote) made unattended (computer players of slot 1's script,
// fast, no fog, random seeds and peoples), played to its end; the results file
// is written then. The first error.
[[nodiscard]] TErrorId RunTestGame(const char* batchLogPath, const TMainLoopRun& run);
// Reads the settings record of a batch game (binary persist stream) into a new
// single game's record. The stream's error (the record stays null).
[[nodiscard]] TErrorId ReadBatchSettings(const char* path, std::unique_ptr<TVXBasicGameSettings>& settings);
[[nodiscard]] TErrorId ReadBatchSettings(CVXPersistStream& stream, std::unique_ptr<TVXBasicGameSettings>& settings);
// A batch game's record made unattended: as fast as it goes, no fog or
// exploration, slot 0 a computer player with slot 1's script and difficulty,
// the seeds and the peoples of all slots drawn from next (a random number
// each), the game description's start player 15.
void MakeBatchSettingsUnattended(TVXGameSingleSettings& settings, const std::function<u32()>& next);
// Plays the editor's map as a test game: the editor prepares it (save
// question, game files, the test game's settings), closes, and the test game
// starts from the saved pack on the current map; its quit or abort comes
// back through ReturnToEditor. "Unknown error" outside the editor; the
// editor's error when it refuses (it runs on); a test game that cannot start
// goes back to the editor at once.
[[nodiscard]] TErrorId TestMapFromEditor();
// Ends the test game and starts the editor again from its kept settings,
// its windows as they were.
[[nodiscard]] TErrorId ReturnToEditor();

// The batch results of the running game: one line per player slot 0 to 15
// (its people in the settings, its team of the random-map table, which has
// entries for slots 0 to 7 only: the others print team 0, and its state), an
// empty line and the tick line.
std::string GameResultsText();
// Writes GameResultsText to path through a replacing write; the write's error.
[[nodiscard]] TErrorId WriteGameResults(const char* path);

// The picture of the window scaled to 200 x 150 (a saved game's thumbnail),
// written as a BMP file through a replacing write. BADPARAMS without a
// window picture. (The crash log's screenshot is WriteCrashScreenshot of
// CrashSetup.h.)
[[nodiscard]] TErrorId WriteSaveThumbnail(const char* path);
// The pixel of a 16-bit (5-5-5 or 5-6-5) or 24/32-bit picture as a 15-bit
// colour; 0 for another kind. Reads the picture only.
u16 PixelAs555(const CBitmap& picture, i32 x, i32 y);
// The same from a given picture (16-bit or 24/32-bit), nearest pixels.
[[nodiscard]] TErrorId WriteScaledPicture(const CBitmap& picture, i16 width, i16 height, const char* path);

// What the running program answers for the games of the main loop, registered
// for its life: the owner of the games that saved games and replays rebuild
// (each new game gets the clock and constants below), the batch run and the
// "RestartOnEndGame" restart of the end of a game, and for the window close
// whether a game or a test game exists and the game's quit.
class CMainLoopServices final : public IVXSavedGameHost, public IVXDefeatParts, public IVXShellParts {
 public:
  struct TOptions {
    // "RestartOnEndGame" of "Config.ini".
    bool restartOnEndGame = false;
    // "BatchRunLogPath" and the log stem: the results file is their join
    // with ".stats".
    std::string batchRunLogPath;
    std::string logStem;
    // Given to every game the main loop makes; empty/null: the game's own
    // (the OS application's clock, the shell's constants).
    CVXBasicGame::TOsClock clock;
    const CHashIni* constants = nullptr;
  };
  explicit CMainLoopServices(TOptions options);
  ~CMainLoopServices() override;
  CMainLoopServices(const CMainLoopServices&) = delete;
  CMainLoopServices& operator=(const CMainLoopServices&) = delete;

  // IVXSavedGameHost
  CVXGameSingle* MakeSingleGame() override;
  CVXGameAdv* MakeAdventureGame() override;
  void DropGame() override;
  // IVXDefeatParts
  bool BatchRun() override;
  void RequestRestart() override;
  // The game's end for the local player: the menu over the game closes and
  // the end-of-game menu opens.
  void EndGameForLocalPlayer() override;
  // IVXShellParts
  bool HasGame() override;
  bool IsTestPlay() override;
  // In the editor, its save question (g_EditorHost); elsewhere no question.
  i32 AskSaveChanges() override;
  // A multiplayer game whose lobby gave slots to other machines.
  bool NetworkHasPlayers() override;
  // The end-of-game dialog of a multiplayer game over the desktop.
  void OpenEndMultiplayer() override;
  void RequestEditorSwitch() override;
  void QuitGame() override;

  const TOptions& Options() const { return options; }

 private:
  TOptions options;
  TServiceRegistration<IVXSavedGameHost> hostRegistration{g_SavedGameHost, *this};
  TServiceRegistration<IVXDefeatParts> defeatRegistration{g_DefeatParts, *this};
  TServiceRegistration<IVXShellParts> shellRegistration{g_ShellParts, *this};
  // The program's side of the game view the loop's games are shown in.
  TServiceRegistration<IVXGameViewHost> viewHostRegistration{g_GameViewHost, ShellGameViewHost()};
};
