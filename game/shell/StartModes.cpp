#include "game/shell/StartModes.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/Colours.h"
#include "game/ai/AICheck.h"
#include "game/commands/CVXCmdBase.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/net/CVXTransport.h"
#include "game/net/TransportStart.h"
#include "game/services/GameRequests.h"
#include "game/ui/CommandFeed.h"
#include "game/ui/GameView.h"
#include "game/ui/SampleScene.h"
#include "game/shell/CommandLine.h"
#include "game/shell/EditorHost.h"
#include "game/shell/FrontEndHost.h"
#include "game/shell/MainLoop.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MapScene.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellWindow.h"
#include "zovm/base/ConsoleInput.h"
#include "zovm/base/OsServices.h"
#include "zovm/base/Timer.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CWin32Window.h"

// A start-up fallback: on the console and in the log.
void ReportFallback(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("%s", text.c_str());
}

// An error of the run: it fails an unattended run, else it is reported as a
// fallback and the run goes on.
void ReportRunError(const std::string& text) {
  if (!FailUnattendedRun(text.c_str())) ReportFallback(text);
}


namespace {

// The rest of a run to a tick count ("-ticks=") in a window that shows
// nothing: nobody watches its frames, so it need not pace them; the game's
// clock (and a network game's transport) still decides when each tick runs.
constexpr u32 UNWATCHED_PASS_REST_MS = 1;

// "-aicheck": the AI's accounts rebuilt once a tick; the first difference
// ends the run as a failed unattended run (on the standard error, status 1).
class CAICheckRun {
 public:
  void Frame(u32 tick) {
    if (tick == checked) return;
    checked = tick;
    const std::string difference = FindAIDifference();
    if (difference.empty()) return;
    const std::string text = "aicheck: tick " + std::to_string(tick) + ": " + difference;
    if (!IsUnattendedRun()) SetUnattendedRun(true, nullptr);
    (void)FailUnattendedRun(text.c_str());
  }

 private:
  u32 checked = 0;
};

}  // namespace

// The loop's game around the view: the replay of "-record=" written and the
// screenshot of "-screenshot=" taken when the loop ends; "-frames=" ends it.
// passesRun (when given) receives the number of passes the loop ran.
TErrorId RunGameInView(const TGameRun& game, TErrorId& screenshotError, EGameStart start, u32* passesRun) {
  CMainLoopServices::TOptions loopOptions;
  loopOptions.restartOnEndGame = game.config.restartOnEndGame != 0;
  loopOptions.batchRunLogPath = game.config.batchRunLogPath;
  loopOptions.logStem = game.logStem;
  CMainLoopServices services(loopOptions);
  CGameView view(TGameViewOptions{});
  const TStartOptions& options = game.options;
  TMainLoopRun run;
  run.frames = options.frames;
  run.ticks = options.ticks;
  run.atTickLimit = [] {
    std::printf("  tick limit: reached at tick %u\n", g_Game ? g_Game->gameTime.tickCount : 0u);
    std::fflush(stdout);
    if (!g_Transport) return;
    // A network game's machine stays until every peer reached the tick too:
    // one that lost a record of this machine asks for it again, and left
    // unanswered it would split the network after its quit time-out. The
    // game is not due meanwhile, so no tick runs.
    while (!g_Transport->ServeLastTick()) TimerSleep(UNWATCHED_PASS_REST_MS);
  };
  const u32 rest = options.ticks && DisplayShowsNothing() ? UNWATCHED_PASS_REST_MS : PASS_REST_MS;
  std::optional<CCommandFeed> feed;
  if (options.feed) feed.emplace(options.feedSeed);
  std::optional<CLoneOrder> loneOrder;
  if (options.loneOrderTick) loneOrder.emplace(options.loneOrderTick);
  std::optional<CPlayerOrderAt> surrender;
  if (options.surrenderTick) surrender.emplace(options.surrenderTick, CMD_SURRENDER);
  std::optional<CPlayerOrderAt> assist;
  if (options.assistTick) assist.emplace(options.assistTick, CMD_AI_ASSIST);
  bool frozen = false;
  std::optional<CAICheckRun> aiCheck;
  if (options.aiCheck) aiCheck.emplace();
  run.beforeFrame = [&feed, &loneOrder, &surrender, &assist, &options, &frozen, &aiCheck] {
    ProfilerFrameTrigger();
    if (aiCheck && g_Game) aiCheck->Frame(g_Game->gameTime.tickCount);
    if (!g_Game || IsReplayPlayback()) return;
    if (options.freezeTick && !frozen && g_Game->gameTime.tickCount >= options.freezeTick) {
      frozen = true;
      std::printf("  frozen: at tick %u\n", g_Game->gameTime.tickCount);
      std::fflush(stdout);
      StopProgram();
    }
    if (feed) {
      if (TErrorId err = feed->Frame(*g_Game)) ReportFallback(std::string("command feed: ") + err);
    }
    if (loneOrder) {
      if (const u32 tick = loneOrder->Frame(*g_Game)) std::printf("  lone order: runs into tick %u\n", tick);
    }
    if (surrender) {
      if (const u32 tick = surrender->Frame(*g_Game)) std::printf("  surrender: posted at tick %u\n", tick);
    }
    if (assist) {
      if (const u32 tick = assist->Frame(*g_Game)) std::printf("  assist: posted at tick %u\n", tick);
    }
  };
  // A pass rests as a player's run does, so that a scripted run of N frames
  // shows N passes of play at the game's pace; none after the last one.
  u32 passes = 0;
  run.afterFrame = [&view, &options, &passes, rest] {
    view.Frame();
    ++passes;
    if (options.frames == 0 || passes < options.frames) TimerSleep(rest);
  };
  run.beforeClose = [&options, &screenshotError] {
    if (!options.record.empty()) {
      if (TErrorId err = WriteReplayHeader(options.record.c_str())) {
        ReportRunError("replay " + options.record + ": not written (" + err + ")");
      } else {
        std::printf("  replay: %s written\n", options.record.c_str());
      }
    }
    if (!options.screenshot.empty()) {
      CBitmap* picture = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
      screenshotError = picture ? SaveBmp(options.screenshot.c_str(), picture) : ERR_BADPARAMS;
    }
  };
  TErrorId err = nullptr;
  if (start == EGameStart::Batch) {
    err = RunTestGame(game.config.batchRunLogPath.c_str(), run);
  } else {
    if (start == EGameStart::Settings) {
      err = StartGameFromSettings();
    } else if (start == EGameStart::Request) {
      // The loop's first pass serves the request, which makes the game.
    } else {
      // The replay makes the game in the loop's first pass.
      RequestPlayReplay(options.replay.c_str());
    }
    if (!err) err = RunMainLoop(run);
  }
  EndMainLoopGame();
  ResetGameRequests();
  g_GameSettings.reset();
  if (passesRun) *passesRun = passes;
  return err;
}

namespace {

// The front end and the games it starts, until a page quits, the window
// closes or the rounds of "-frames=" are used up (menu rounds and game
// passes alike); a game's end brings a new main menu. "-menupath=" presses
// its controls one per page. The screenshot is of the last picture.
TErrorId RunFrontEnd(const TGameRun& game, TErrorId& screenshotError) {
  CShellFrontEndHost host(game.config);
  const TServiceRegistration<IVXFrontEndHost> hostRegistration(g_FrontEndHost, host);
  TFrontEndRun run;
  run.menuPath.assign(game.options.menuPath.begin(), game.options.menuPath.end());
  run.frameLimit = game.options.frames != 0;
  run.framesLeft = game.options.frames;
  run.restMs = PASS_REST_MS;
  bool pictureTaken = false;
  while (StartMainMenu(&g_GameSettings, run)) {
    TStartOptions gameOptions = game.options;
    gameOptions.frames = run.frameLimit ? run.framesLeft : 0;
    const TGameRun gameRun{gameOptions, game.config, game.logStem, false};
    std::printf("  game: %s from the menu\n", g_GameSettings ? g_GameSettings->gamepath.c_str() : "(none)");
    u32 passes = 0;
    // The load page ends the front end with a load or replay request instead
    // of a game's settings.
    const bool requested = g_GameRequests.loadRequest || g_GameRequests.replayRequest;
    const EGameStart start = requested ? EGameStart::Request : EGameStart::Settings;
    // A random map of a single game comes from the setup page: when it
    // cannot be made the page comes back and says why.
    std::optional<CMapGenerationWatch> generation;
    if (start == EGameStart::Settings && g_GameSettings && g_GameSettings->random != 0 &&
        !ObjectCast<TVXGameMultiSettings>(g_GameSettings.get())) {
      generation.emplace();
    }
    if (TErrorId err = RunGameInView(gameRun, screenshotError, start, &passes)) {
      // The front end says why on its own page (the setup page comes back).
      ReportFallback(std::string("game from the menu: ") + err);
    }
    if (generation && generation->word) {
      run.setupFailure = RandomMapFailedText(TSetupStartFailure{generation->word, generation->where});
    }
    if (run.frameLimit) {
      run.framesLeft = passes >= run.framesLeft ? 0 : run.framesLeft - passes;
      if (run.framesLeft == 0) {
        pictureTaken = true;
        break;
      }
    }
  }
  g_GameSettings.reset();
  if (!pictureTaken && !game.options.screenshot.empty()) {
    CBitmap* picture = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
    screenshotError = picture ? SaveBmp(game.options.screenshot.c_str(), picture) : ERR_BADPARAMS;
  }
  return nullptr;
}

// The game "data/settings.xml" (or the file of "-settings=") names, played
// through the main loop; false (with the reason reported) when there is no
// such game to play.
bool PlaySettingsGame(const TGameRun& game, TErrorId& screenshotError, TErrorId& error) {
  const char* SETTINGS_FILE = game.options.settingsFile.empty() ? "data/settings.xml" : game.options.settingsFile.c_str();
  std::unique_ptr<TVXBasicGameSettings> settings;
  if (TErrorId err = LoadGameSettingsXml(SETTINGS_FILE, settings)) {
    // The file itself was read when it left its record: its game folder failed.
    if (settings) {
      ReportFallback(std::string("game: the game folder ") + settings->gamepath + " that " + SETTINGS_FILE +
                     " names cannot be read (" + err + "); the sample map instead");
    } else {
      ReportFallback(std::string("game: ") + SETTINGS_FILE + " not read (" + err + "); the sample map instead");
    }
    return false;
  }
  if (!settings) {
    ReportFallback(std::string("game: ") + SETTINGS_FILE + " names no kind of game; the sample map instead");
    return false;
  }
  if (const auto* multi = ObjectCast<TVXGameMultiSettings>(settings.get())) {
    TPeerAddresses peers{};
    for (u32 n = 0; n < TRANSPORT_PEER_COUNT && n < PEER_ADDRESS_COUNT; ++n) peers[n] = multi->peerAddresses[n];
    if (TErrorId err = CheckTransportStart(peers, CONFIG_INI)) {
      std::fprintf(stderr, "zvgame: the network game of %s cannot start (%s)\n", SETTINGS_FILE, err);
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Network game: %s", err);
      error = err;
      return true;
    }
    // No lobby hands out the game's key: every machine stretches it from the
    // password all were started with, over the table all share.
    const TTransportSession session = TTransportSession::FromPassword(
        game.options.password.c_str(), reinterpret_cast<const u8*>(peers.data()), sizeof(peers));
    if (!session.set) {
      std::fprintf(stderr, "zvgame: the network game of %s cannot start (%s): it needs -password=\n", SETTINGS_FILE,
                   ERR_TRANSPORT_NOSESSION);
      error = ERR_TRANSPORT_NOSESSION;
      return true;
    }
    SetTransportSession(session);
    // Every machine plays the player of its own entry.
    settings->gamedata.startPlayer = FindOwnPeerSlot(peers);
  }
  std::printf("  game: %s, start map %s\n", settings->gamepath.c_str(), settings->gamedata.startMap.c_str());
  g_GameSettings = std::move(settings);
  error = RunGameInView(game, screenshotError, EGameStart::Settings);
  return true;
}

// "-edit": the editor on the game "LastMap" of "settings.ini" names (one of
// the editor's folders), else on the empty scenario; played through the
// main loop until the editor quits.
TErrorId RunEditorStart(const TGameRun& game, TErrorId& screenshotError) {
  CHashIni settings(8, 32);
  // Without the file the editor starts on the empty scenario.
  if (settings.Load(MENU_SETTINGS_INI)) settings.Clear();
  if (const CHashIni* constants = g_GameShell->Constants()) LoadPlayerColors(*constants);
  std::unique_ptr<TVXBasicGameSettings> record;
  if (TErrorId err = MakeEditorSettings(settings, record)) {
    ReportFallback(std::string("editor: the empty scenario ") + EDITOR_EMPTY_MAP + " cannot be read (" + err + ")");
    return err;
  }
  std::printf("  editor: %s\n", record->gamepath.c_str());
  g_GameSettings = std::move(record);
  return RunGameInView(game, screenshotError, EGameStart::Settings);
}

// What the start-mode loop shows: the front end (with "MainMenu" of
// "Config.ini" or a menu path); else the game
// "data/settings.xml" names (or the replay of "-replay=", or with "-test" the
// batch game of "BatchRunLogPath" + "default.ss"), played; the map
// view on -map=FOLDER (also the fallback when there is no game to play); or
// the control gallery with "-gallery". A screenshot that cannot be written
// does not fail the run: its error goes to screenshotError.
TErrorId RunStandInScene(const TGameRun& game, TErrorId& screenshotError) {
  const TStartOptions& options = game.options;
  TSampleSceneOptions scene;
  scene.app = g_OSApp;
  scene.window = g_OSWindow;
  scene.frames = options.frames;
  scene.screenshot = options.screenshot.empty() ? nullptr : options.screenshot.c_str();
  scene.screenshotError = &screenshotError;
  if (options.gallery) return RunSampleScene(scene);
  if (game.batch) return RunGameInView(game, screenshotError, EGameStart::Batch);
  if (options.mode == START_MULTIPLAYER) return RunNetworkGame(game, screenshotError);
  if (options.mode == START_EDITOR && EditorAvailable()) return RunEditorStart(game, screenshotError);
  if (options.mapFolder.empty()) {
    if (!options.replay.empty()) return RunGameInView(game, screenshotError, EGameStart::Replay);
    // "MainMenu" of "Config.ini", or a menu path, starts in the main menu;
    // "-settings=" plays its game at once.
    if (options.settingsFile.empty() && (game.config.mainMenu != 0 || !options.menuPath.empty())) {
      return RunFrontEnd(game, screenshotError);
    }
    TErrorId err = nullptr;
    if (PlaySettingsGame(game, screenshotError, err)) return err;
  }
  const std::string mapFolder = options.mapFolder.empty() ? "maps/sample" : options.mapFolder;
  TMapSceneOptions mapScene{mapFolder.c_str(), scene.frames, scene.screenshot, &screenshotError};
  return RunMapScene(mapScene);
}

}  // namespace

// What the start mode does: "-map=FOLDER -info" describes a map folder,
// anything else runs the scene of the mode. The run's status.
int RunStartMode(const TStartOptions& options, const TVXConfig& config, const std::string& logStem) {
  if (!options.mapFolder.empty() && options.info) {
    std::string text;
    if (TErrorId err = DescribeMapFolder(options.mapFolder.c_str(), text)) {
      std::printf("  map %s: not loaded (%s)\n", options.mapFolder.c_str(), err);
      return 1;
    }
    std::printf("%s", text.c_str());
    return 0;
  }
  int status = 0;
  TErrorId screenshotError = nullptr;
  const TGameRun game{options, config, logStem, options.batch};
  if (TErrorId err = RunStandInScene(game, screenshotError)) {
    std::printf("  window: not opened (%s)\n", err);
    // A network game that cannot start fails the run (a join that finds no
    // game leaves as by a quit); any other error fails an unattended one.
    if (err == ERR_TRANSPORT_NOCONFIG || err == ERR_TRANSPORT_NOSELF || err == ERR_TRANSPORT_NOSESSION) status = 1;
    if (options.mode != START_MULTIPLAYER) {
      (void)FailUnattendedRun((std::string("the run ended with an error (") + err + ")").c_str());
    }
  } else {
    std::printf("  window: closed\n");
  }
  if (screenshotError) {
    ReportFallback("screenshot " + options.screenshot + ": not written (" + screenshotError + ")");
    status = 1;
  }
  return status;
}
