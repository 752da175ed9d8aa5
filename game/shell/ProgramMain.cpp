#include "game/shell/ProgramMain.h"

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/CVXLanguage.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldServices.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/GameServerList.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameFolderMount.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameShell.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/net/CVXTransport.h"
#include "game/net/DesyncReport.h"
#include "game/net/TransportStart.h"
#include "game/services/GameRequests.h"
#include "game/sound/CVXCursorSet.h"
#include "game/ui/CGameDesktop.h"
#include "game/ui/CommandFeed.h"
#include "game/shell/CommandLine.h"
#include "game/shell/CrashSetup.h"
#include "game/shell/FrontEndHost.h"
#include "game/shell/GameModules.h"
#include "game/ui/GameView.h"
#include "game/ui/SampleScene.h"
#include "game/shell/Installation.h"
#include "game/shell/MainLoop.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MapScene.h"
#include "game/shell/MountPacks.h"
#include "game/frontend/NetLobby.h"
#include "game/frontend/NetLobbyDialog.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellLanguage.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/ShellWindow.h"
#include "game/shell/StartUp.h"
#include "game/services/Updater.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/ConsoleInput.h"
#include "zovm/base/InstanceLock.h"
#include "zovm/base/LocalClock.h"
#include "zovm/base/OsServices.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/NetErrors.h"
#include "zovm/base/Timer.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CProfiler.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/MountIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CDragManager.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

CHashIni* g_ConstIni = nullptr;
CAAFont* g_DefaultFont = nullptr;

namespace {

constexpr u16 MOUNT_TABLE_SIZE = 32;
// Handler entries of the network layer: one per socket and the shell's owner.
constexpr u32 NET_HANDLER_COUNT = 64;
// The status of a run ended by a command-line switch it cannot follow.
constexpr int BAD_SWITCH_STATUS = 2;
// The status of a copy that found another running: it did not do what it
// was started for, which a script must be able to tell.
constexpr int ANOTHER_COPY_STATUS = 3;
constexpr char INSTANCE_NAME[] = "Kelvane";
constexpr char CONFIG_INI[] = "Config.ini";
constexpr char CONST_INI[] = "data/Const.ini";
constexpr char CURSORS_XML[] = "data/cursors.xml";
constexpr char DEFAULT_FONT[] = "fonts/Tahoma16b.apf";
constexpr u32 RESOURCE_AA_FONT = 13;
constexpr u32 RESOURCE_INI = 7;
constexpr char SAMPLE_TEXT[] = "data/text/pack-sample.txt";
constexpr char SAMPLE_INI[] = "data/text/Greetings.ini";

// INI files cost a fixed 4096 bytes in the cache; the rest as the engine says.
int ShellResourceCost(u32 type, void* resource, u32* size, u16* flags) {
  if (type == RESOURCE_INI) {
    if (size) *size = 4096;
    if (flags) *flags = 0;
    return 1;
  }
  return ResourceInfo(type, resource, size, flags);
}

// The folder of the program, from the path it was started with; the current
// folder when that path names no folder.
std::string ProgramFolder(const char* argv0) {
  std::string given = argv0 ? argv0 : "";
  char full[256] = {};
  if (given.find('/') == std::string::npos || FileGetInfo(given.c_str(), FILE_INFO_FULL_PATH, full)) {
    if (FileGetInfo("", FILE_INFO_FULL_PATH, full)) return ".";
    return full;
  }
  std::string path = full;
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The program's full path: its folder and the name it was started with.
std::string ProgramPath(const char* argv0) {
  const std::string given = argv0 ? argv0 : "";
  const std::string::size_type slash = given.rfind('/');
  std::string path = ProgramFolder(argv0) + "/" + (slash == std::string::npos ? given : given.substr(slash + 1));
  // "./zvgame" leaves a "/./" in the full path.
  for (std::string::size_type dot = path.find("/./"); dot != std::string::npos; dot = path.find("/./")) {
    path.erase(dot, 2);
  }
  return path;
}

void OpenLog(const std::string& folder) {
  CLog& log = GetLog();
  TErrorId made = FileMakeDir(folder.c_str(), "logs");
  std::string logPath = folder + "/logs/vx.log";
  TErrorId opened = made && made != ERR_ALREADYEXISTS ? made : log.Open(logPath.c_str());
  if (opened) {
    std::printf("  log: none (%s: %s)\n", logPath.c_str(), opened);
  } else {
    std::printf("  log: %s\n", logPath.c_str());
  }
}

// Shows that data comes out of the mounted packs: a text file and an INI value.
void ShowSampleData() {
  TErrorId err = nullptr;
  u32 size = 0;
  if (char* text = FileReadAll(SAMPLE_TEXT, &err, &size)) {
    std::printf("  %s (%u bytes):\n%s", SAMPLE_TEXT, size, text);
    if (size && text[size - 1] != '\n') std::printf("\n");
    GetDefaultPtrPool()->Free(text);
  } else {
    std::printf("  %s: %s\n", SAMPLE_TEXT, err ? err : "no data");
  }
  CHashIni ini(8, 32);
  if (TErrorId loadErr = ini.Load(SAMPLE_INI)) {
    std::printf("  %s: %s\n", SAMPLE_INI, loadErr);
    return;
  }
  const char* morning = ini.GetString("Greetings", "Morning");
  std::printf("  %s [Greetings] Morning = %s\n", SAMPLE_INI, morning ? morning : "(missing)");
}

// The configuration's "mount" section without overlong entries.
std::unique_ptr<CHashIni> MountSection(const char* path) {
  CHashIni whole(32, 128);
  auto kept = std::make_unique<CHashIni>(4, 32);
  if (whole.Load(path) || CopyMountSection(whole, *kept)) kept->Clear();
  return kept;
}

// Reads "Config.ini", mounts the packs and the "mount" section. ERR as the
// loader answered when the file cannot be read (after the fatal message).
TErrorId ReadConfigIni(const char* path, const TStartOptions& options, const char* argumentText,
                       CVXRootFileSystem& root, TVXConfig& config) {
  CHashIni ini(32, 128);
  if (TErrorId err = ini.Load(path)) {
    (void)MessageBoxUtf8("Fatal Error", "Error reading Config.ini file", MSGBOX_OK | MSGBOX_ICONERROR);
    return err;
  }
  // The language of this run: "-language=", else "settings.ini", else English.
  const std::string language = ChooseStartLanguage(options.language.empty() ? nullptr : options.language.c_str());
  if (TErrorId err = MountPacksWithLanguage(root, argumentText, language.c_str())) {
    std::printf("  packs: not mounted (%s)\n", err);
  }
  ShellTrace("mount packs");
  std::unique_ptr<CHashIni> mounts = MountSection(path);
  (void)MountFromIni(mounts.get(), "mount");
  ShellTrace("mount config section");
  ReadConfigValues(ini, config);
  if (!config.logFile.empty()) (void)GetLog().Open(config.logFile.c_str());
  // The profiler ran from its creation to time the steps so far; it goes on
  // only when the configuration says so.
  if (g_Profiler && !config.profileRunning) g_Profiler->Stop();
  return nullptr;
}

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

// The log line of an unattended run's report.
void UnattendedLogLine(const char* line) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("%s", line);
}

// What a run of the main loop needs of the start-up.
struct TGameRun {
  const TStartOptions& options;
  const TVXConfig& config;
  const std::string& logStem;
  // "-test": the unattended batch game of "default.ss".
  bool batch = false;
};

// The rest between two passes of the main loop, in ms.
constexpr u32 PASS_REST_MS = 10;
// The rest of a run to a tick count ("-ticks=") in a window that shows
// nothing: nobody watches its frames, so it need not pace them; the game's
// clock (and a network game's transport) still decides when each tick runs.
constexpr u32 UNWATCHED_PASS_REST_MS = 1;
// How long a network game's machine that reached its tick count still
// answers its peers before it leaves: one whose copy of the last records was
// lost asks for them again (requests come at least every 100 ms).
constexpr u32 TICK_LIMIT_LINGER_MS = 3000;

// How the loop's game is made (Request: by the load or replay request a
// page of the front end posted).
enum class EGameStart { Settings, Replay, Batch, Request };

// The loop's game around the view: the replay of "-record=" written and the
// screenshot of "-screenshot=" taken when the loop ends; "-frames=" ends it.
// passesRun (when given) receives the number of passes the loop ran.
TErrorId RunGameInView(const TGameRun& game, TErrorId& screenshotError, EGameStart start, u32* passesRun = nullptr) {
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
    u64 since = 0;
    TimerNow(since);
    while (TimerElapsed(since) < TICK_LIMIT_LINGER_MS) {
      // Polls only: the game is not due, so no tick runs.
      g_Transport->TransportPoll();
      TimerSleep(UNWATCHED_PASS_REST_MS);
    }
  };
  const u32 rest = options.ticks && DisplayShowsNothing() ? UNWATCHED_PASS_REST_MS : PASS_REST_MS;
  std::optional<CCommandFeed> feed;
  if (options.feed) feed.emplace(options.feedSeed);
  std::optional<CLoneOrder> loneOrder;
  if (options.loneOrderTick) loneOrder.emplace(options.loneOrderTick);
  std::optional<CSurrenderOrder> surrender;
  if (options.surrenderTick) surrender.emplace(options.surrenderTick);
  bool frozen = false;
  run.beforeFrame = [&feed, &loneOrder, &surrender, &options, &frozen] {
    ProfilerFrameTrigger();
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

// The lobby's commands of "-lobbyconsole", one a line on the standard input,
// read without waiting.
class CLobbyConsole {
 public:
  // Whole lines that came since the last call; the end of the input leaves
  // the lobby ("leave", ahead of the lines that came with it).
  std::vector<std::string> TakeLines() {
    bool ended = false;
    std::vector<std::string> lines = input.TakeLines(ended);
    if (ended) lines.insert(lines.begin(), "leave");
    return lines;
  }

 private:
  CConsoleLines input;
};

void RunLobbyCommand(CNetLobby& lobby, const std::string& line) {
  if (line.rfind("say ", 0) == 0) {
    (void)lobby.Say(line.c_str() + 4);
  } else if (line.rfind("kick ", 0) == 0) {
    if (TErrorId err = lobby.Kick(std::atoi(line.c_str() + 5))) std::printf("  lobby: kick refused (%s)\n", err);
  } else if (line == "start") {
    if (TErrorId err = lobby.StartGame()) std::printf("  lobby: start refused (%s)\n", err);
  } else if (line == "leave") {
    lobby.Leave();
  } else if (line == "table") {
    std::string text;
    for (const std::string& player : lobby.PlayerLines()) text += (text.empty() ? "" : ", ") + player;
    std::printf("  lobby: table %s\n", text.c_str());
  }
}

// The game of the settings file, as the lobby carries it: its path (a
// folder inside "games/" or a scenario) and fresh seeds, and how many
// players its places seat.
TErrorId HostedGame(const TStartOptions& options, TLobbyGame& out, u16& seats) {
  const char* file = options.settingsFile.empty() ? "data/settings.xml" : options.settingsFile.c_str();
  std::unique_ptr<TVXBasicGameSettings> settings;
  if (TErrorId err = LoadGameSettingsXml(file, settings)) return err;
  if (!settings || !IsLobbyGamePath(settings->gamepath)) return ERR_BADPARAMS;
  // The places come from the game itself, not from the file's players.
  std::unique_ptr<TVXBasicGameSettings> game;
  if (TErrorId err = CreateGameSettings(settings->gamepath.c_str(), game, GAME_KIND_MULTI, nullptr)) return err;
  const size_t places = LobbyPlaces(*game).size();
  if (places == 0) return ERR_BADPARAMS;
  seats = static_cast<u16>(places);
  out.path = settings->gamepath;
  u32 seeds[2] = {};
  if (!SystemRandomBytes(seeds, sizeof(seeds))) return ERR_UNKNOWN;
  out.syncSeed = seeds[0];
  out.normalSeed = seeds[1];
  return nullptr;
}

// The lobby behind the command-line join screen: its dialog on the desktop
// while the screen waits, its commands from the standard input with
// "-lobbyconsole", its events on the standard output.
class CLobbyFrontEndHost final : public CShellFrontEndHost {
 public:
  CLobbyFrontEndHost(const TVXConfig& runConfig, CNetLobby& netLobby, bool readConsole)
      : CShellFrontEndHost(runConfig), lobby(netLobby), console(readConsole) {}

  bool StartNetworkGame(bool host, u32 address) override {
    dialog = g_Desktop ? OpenNetLobbyDialog(*g_Desktop, lobby) : nullptr;
    return true;
  }

  i32 PollNetworkGame(std::unique_ptr<TVXBasicGameSettings>& settings) override {
    lobby.Poll();
    if (console) {
      for (const std::string& line : commands.TakeLines()) RunLobbyCommand(lobby, line);
    }
    PrintEvents();
    const ELobbyState state = lobby.GetState();
    if (state == ELobbyState::FINDING || state == ELobbyState::LOBBY) {
      if (dialog) dialog->Refresh();
      return -1;
    }
    if (state != ELobbyState::STARTED) return 0;
    if ((startError = lobby.MakeSettings(settings))) {
      std::printf("  lobby: the game cannot start (%s)\n", startError);
      return 0;
    }
    return 1;
  }

  // A screen closed while the lobby waits (the application closed) leaves it.
  void EndNetworkGame() override {
    if (dialog) HideAndDelete(dialog);
    dialog = nullptr;
    const ELobbyState state = lobby.GetState();
    if (state == ELobbyState::FINDING || state == ELobbyState::LOBBY) lobby.Leave();
    PrintEvents();
  }

  // Why a started lobby's game could not start, or null.
  TErrorId StartError() const { return startError; }

 private:
  void PrintEvents() {
    for (const std::string& event : lobby.TakeEvents()) std::printf("  lobby: %s\n", event.c_str());
    std::fflush(stdout);
  }

  CNetLobby& lobby;
  bool console;
  CLobbyConsole commands;
  CVXNetLobbyDialog* dialog = nullptr;
  TErrorId startError = nullptr;
};

// The join screen's start from the command line: the addresses given hear
// a hello while the screen waits (a host's list names the others; a
// joiner's, its host).
TJoinStart CommandLineJoinStart(const TStartOptions& options) {
  TJoinStart start;
  start.host = options.netRole == NET_ROLE_HOST;
  start.address = options.addresses[0];
  start.pinged = options.addresses;
  start.pingedCount = start.host ? options.addressCount - 1 : options.addressCount;
  return start;
}

// The join screen of "-host" or "-join" over the front end's own pages:
// hosting opens the setup page of a new game (HostGame); joining searches
// the host at the address and opens its game's setup page (JoinByAddress),
// pumping the application meanwhile. The pages end the screen: the game the
// setup page starts, or a quit. No password: "-password=" is the console
// lobby's.
class CLobbyPagesHost final : public CShellFrontEndHost {
 public:
  explicit CLobbyPagesHost(const TVXConfig& runConfig) : CShellFrontEndHost(runConfig) {}

  bool StartNetworkGame(bool host, u32 address) override {
    if (host) {
      if ((startError = HostGame())) std::printf("  lobby: no game hosted (%s)\n", startError);
      return !startError;
    }
    CWin32App* app = g_GameShell->OSApp();
    (void)JoinByAddress(address, LOBBY_SEARCHES, LOBBY_JOIN_ATTEMPTS, [app] {
      const bool alive = app && app->PumpMessages();
      TimerSleep(PASS_REST_MS);
      return alive;
    });
    if (g_MenuFrame && g_MenuFrame->GetEndFlag() == -1) return true;
    std::printf("  lobby: no game joined at %u.%u.%u.%u\n", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
                address & 0xFF);
    startError = ERR_NET_OPFAILED;
    return false;
  }
  // The pages end the screen themselves.
  i32 PollNetworkGame(std::unique_ptr<TVXBasicGameSettings>&) override { return -1; }

  TErrorId StartError() const { return startError; }

 private:
  TErrorId startError = nullptr;
};

// "-host" or "-join" on the front end's pages: the join screen with the
// setup page, then the game it starts; the addresses of the command line
// hear a hello while the screen waits. A join that finds no game, or a
// screen that ends without a game, ends the run.
TErrorId RunLobbyPages(const TGameRun& game, TErrorId& screenshotError) {
  const TStartOptions& options = game.options;
  CLobbyPagesHost host(game.config);
  const TServiceRegistration<IVXFrontEndHost> hostRegistration(g_FrontEndHost, host);
  TFrontEndRun run;
  run.restMs = PASS_REST_MS;
  const bool started = StartJoinMenu(&g_GameSettings, run, CommandLineJoinStart(options));
  std::fflush(stdout);
  if (!started) return host.StartError();
  std::printf("  lobby: game %s as player %d\n", g_GameSettings->gamepath.c_str(), g_GameSettings->gamedata.startPlayer);
  std::fflush(stdout);
  return RunGameInView(game, screenshotError, EGameStart::Settings);
}

// "-host" or "-join" with "-lobbyconsole": the console lobby on the join screen, then, once the host
// starts, the lobby's game as a multiplayer game with the lobby's addresses.
// Leaving or a lobby that fails ends the run without a game.
TErrorId RunNetworkGame(const TGameRun& game, TErrorId& screenshotError) {
  const TStartOptions& options = game.options;
  if (!options.lobbyConsole) return RunLobbyPages(game, screenshotError);
  TLobbyOptions lobbyOptions;
  lobbyOptions.host = options.netRole == NET_ROLE_HOST;
  lobbyOptions.playerName = options.playerName.empty() ? game.config.defaultPlayerName : options.playerName;
  lobbyOptions.password = options.password;
  lobbyOptions.hostAddress = options.addresses[0];
  lobbyOptions.bindAddress = options.netAddress;
  if (lobbyOptions.host) {
    if (TErrorId err = HostedGame(options, lobbyOptions.game, lobbyOptions.seats)) {
      std::printf("  lobby: no game to host (%s)\n", err);
      return err;
    }
  }
  CNetLobby lobby(lobbyOptions);
  if (TErrorId err = lobby.Open()) {
    std::printf("  lobby: not opened (%s)\n", err);
    return err;
  }
  CLobbyFrontEndHost host(game.config, lobby, options.lobbyConsole);
  const TServiceRegistration<IVXFrontEndHost> hostRegistration(g_FrontEndHost, host);
  // The wait counts no frames: "-frames=" is the game's.
  TFrontEndRun run;
  run.restMs = PASS_REST_MS;
  const bool started = StartJoinMenu(&g_GameSettings, run, CommandLineJoinStart(options));
  if (lobby.GetState() == ELobbyState::FAILED) return ERR_NET_OPFAILED;
  if (!started) {
    const ELobbyState state = lobby.GetState();
    if (state != ELobbyState::FINDING && state != ELobbyState::LOBBY) return host.StartError();
    // Never polled: the program has no desktop to show the screen on.
    std::printf("  lobby: no join screen without a desktop\n");
    lobby.Leave();
    return ERR_BADPARAMS;
  }
  // The addresses by the game's places, as the transport takes them.
  const auto* multi = ObjectCast<TVXGameMultiSettings>(g_GameSettings.get());
  if (!multi) return ERR_UNKNOWN;
  std::string text;
  for (u32 address : multi->peerAddresses) {
    char part[24];
    std::snprintf(part, sizeof(part), "%s%u.%u.%u.%u", text.empty() ? "" : " ", address & 0xFF, address >> 8 & 0xFF,
                  address >> 16 & 0xFF, address >> 24);
    text += part;
  }
  std::printf("  lobby: game %s as player %d, addresses %s\n", lobby.GetGame().path.c_str(),
              multi->gamedata.startPlayer, text.c_str());
  std::fflush(stdout);
  // The lobby's connections stay until the game ends.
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

// The shell's objects between the configuration and the start-mode loop.
struct TShellObjects {
  std::unique_ptr<CHashIni> constIni;
  std::unique_ptr<CGameDesktop> desktop;
  std::unique_ptr<CVXCursorSet> cursors;
  std::unique_ptr<CVXSoundManager> sound;
  bool filters = false;
};

// The options' view of the screen: the game's screen is laid out over the
// display (letterboxed when smaller), so a resolution is the layout's size;
// a new one is laid out without switching the display's mode.
class CShellOptionsDisplay final : public IVXOptionsDisplay {
 public:
  explicit CShellOptionsDisplay(CDisplayModeList& list) : modes(list) {}
  bool CurrentMode(i32& width, i32& height, i32& bits) override {
    const TWinRect& r = g_ScreenLayout.rect;
    if (r.right < r.left || r.bottom < r.top) return false;
    width = r.right - r.left + 1;
    height = r.bottom - r.top + 1;
    bits = modes.GetCurrent().bitsPerPixel;
    return true;
  }
  bool SwitchVideoMode(i32 width, i32 height) override {
    (void)SetVideoMode(modes, false, width, height);
    const TWinRect& r = g_ScreenLayout.rect;
    return r.right - r.left + 1 == width && r.bottom - r.top + 1 == height;
  }

 private:
  CDisplayModeList& modes;
};

void LoadConstIni(TShellObjects& shell, const TVXConfig& config, CDisplayModeList& modes) {
  shell.constIni = std::make_unique<CHashIni>(32, 128);
  g_ConstIni = shell.constIni.get();
  if (g_ConstIni->Load(CONST_INI)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Can't open game Config file: %s", CONST_INI);
  }
  ShellTrace("load Const.ini");
  g_DesktopMode = modes.GetCurrent();
  g_SavedDisplayMode = modes.GetCurrentIndex();
  // The options again, now that the resolution list can be read.
  ResetResolutions();
  ReadOptionsIni(g_Options);
  i32 width = -1;
  i32 height = -1;
  GetOptionsResolution(width, height);
  if (width > 0 && (width != g_DesktopMode.width || height != g_DesktopMode.height)) {
    (void)SetVideoMode(modes, !config.splashEnabled, width, height);
  }
  if (g_OSWindow) {
    shell.desktop.reset(MakeWindow<CGameDesktop>(g_OSWindow));
    g_Desktop = shell.desktop.get();
    ShellTrace("create desktop");
    // The program's window shows from here on: black until the splash or
    // the scene draws into it.
    if (TErrorId err = g_OSWindow->Open()) std::printf("  window: not opened yet (%s)\n", err);
    ShellTrace("open window");
    // The mouse stays in the full-screen window from its opening on.
    g_OSWindow->ConfineMouse(true);
    ShellTrace("confine mouse");
  }
  if (g_OSApp) (void)g_OSApp->PumpMessages();
  shell.cursors = std::make_unique<CVXCursorSet>(g_OSApp, g_OSWindow);
  g_CursorSet = shell.cursors.get();
  if (TErrorId err = g_CursorSet->Load(CURSORS_XML)) std::printf("  cursors: none (%s)\n", err);
  ShellTrace("create cursor set");
  // Without an audio device, or with sound off in Config.ini, the program
  // runs silent.
  shell.sound = std::make_unique<CVXSoundManager>();
  g_SoundManager = shell.sound.get();
  ShellTrace("create sound manager");
  if (g_MessageHeap) {
    shell.filters = !g_MessageHeap->AddFilter(&ShellMessageFilter, 0) &&
                    !g_MessageHeap->AddFilter(&UIClickSoundFilter, 0);
  }
  ShellTrace("add message filters");
  ApplySoundOptions(g_Options, g_SoundManager);
  CreateTextShadeCache();
  ShellTrace("create text shade cache");
  void* font = nullptr;
  if (g_ResourceCache) {
    if (TErrorId err = g_ResourceCache->Load(RESOURCE_AA_FONT, DEFAULT_FONT, &font, RESOURCE_EXTRA_NONE)) {
      std::printf("  font %s: not loaded (%s)\n", DEFAULT_FONT, err);
    }
  }
  g_DefaultFont = static_cast<CAAFont*>(font);
  ShellTrace("load default font");
  if (TErrorId err = InitGameModules(config.scriptCompileStats.c_str())) {
    std::printf("  command registry: %s\n", err);
  }
}

void ShutdownShell(TShellObjects& shell, CDisplayModeList& modes, CVXRootFileSystem& root) {
  (void)ShutdownGameModules();
  g_ConstIni = nullptr;
  shell.constIni.reset();
  ShellTrace("delete Const.ini");
  if (g_DefaultFont && g_ResourceCache) {
    void* font = g_DefaultFont;
    (void)g_ResourceCache->Release(RESOURCE_AA_FONT, &font);
  }
  g_DefaultFont = nullptr;
  ShellTrace("release default font");
  if (shell.filters && g_MessageHeap) {
    (void)g_MessageHeap->RemoveFilter(&UIClickSoundFilter);
    (void)g_MessageHeap->RemoveFilter(&ShellMessageFilter);
  }
  g_SoundManager = nullptr;
  shell.sound.reset();
  ShellTrace("delete sound manager");
  g_CursorSet = nullptr;
  shell.cursors.reset();
  ShellTrace("delete cursor set");
  shell.desktop.reset();
  ShellTrace("delete desktop");
  DestroyTextShadeCache();
  ShellTrace("delete text shade cache");
  (void)RestoreSavedDisplayMode(modes);
  if (g_OSWindow) {
    g_OSWindow->ConfineMouse(false);
    ShellTrace("free mouse");
  }
  std::unique_ptr<CHashIni> mounts = MountSection(CONFIG_INI);
  (void)UnmountFromIni(mounts.get(), "mount");
  ShellTrace("unmount config section");
  root.Unmount();
  const char* path = "any";
  u16 limit = 0xFFFF;
  u16 index = 0;
  CFileService* service = FindFileService(&path, &limit, &index);
  ShellTrace(ObjectCast<CWinFileService>(service) && limit == 0 ? "root: disk" : "root: other");
}

// ---- Start-up steps of ProgramMain, outermost first ----

// What every step below the file system needs of the start.
struct TProgramStart {
  const char* argv0 = nullptr;
  std::string arguments;
  CSingleInstanceLock& instance;
};

// The single-instance lock's name: machines of a network game sharing this
// host ("-netaddr=") each hold a lock of their own address.
std::string InstanceName(const std::string& arguments) {
  std::string name = INSTANCE_NAME;
  if (const u32 own = ParseCommandLine(arguments.c_str()).netAddress) {
    name += "-" + std::to_string(own >> 24) + "." + std::to_string(own >> 16 & 0xFF) + "." +
            std::to_string(own >> 8 & 0xFF) + "." + std::to_string(own & 0xFF);
  }
  return name;
}

// The mount table and the disk's file service; false (said on the standard
// error, nothing left behind) when either cannot start.
bool StartFileSystem() {
  if (TErrorId err = FileSystemInit(MOUNT_TABLE_SIZE)) {
    std::fprintf(stderr, "zvgame: cannot create the mount table (%s)\n", err);
    return false;
  }
  if (TErrorId err = RegisterWinFileService()) {
    std::fprintf(stderr, "zvgame: cannot start the file service (%s)\n", err);
    (void)FileSystemShutdown();
    return false;
  }
  InstallCompressedFileHook();
  ShellTrace("mount disk");
  std::printf("zvgame: engine runtime and file service started\n");
  return true;
}

void StopFileSystem() {
  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  ShellTrace("unmount disk");
}

void ReportEarlierCrashes(const std::string& folder) {
  for (const std::string& report : TakeWaitingCrashReports(folder)) {
    std::printf("  an earlier run crashed: its report is %s\n", report.c_str());
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("An earlier run crashed: its report is %s", report.c_str());
  }
}

// The run's name, addresses and log copies of a network game, and the
// pathfinder, from the configuration read.
void ApplyRunConfig(const TStartOptions& options, const TVXConfig& config, const std::string& logStem,
                    CCrashLogScope& crashLog) {
  crashLog.SetConfig(config);
  SetRunLogName(logStem);
  SetTransportOwnAddress(options.netAddress);
  g_LobbyLocalIP = options.netAddress;
  if (CSockShell* sockets = NetSockShell()) sockets->SetFaults(options.netFaults);
  g_CopyLogToGlobalPath = [&config](const char* path) {
    if (TErrorId err = CopyToGlobalLog(config.globalLogPath, RunLogName(), path)) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Global log copy of %s: %s", path, err);
    }
  };
  SetShellPathfinderChoice(config.newPF);
}

// The update check, the player's name (the default "noname" translated in config),
// the installation record and the profile, once the shell's objects stand.
void StartPlayerServices(const TStartOptions& options, TVXConfig& config, const char* argv0) {
  TUpdaterSettings updates;
  updates.baseAddress = UpdateBaseAddress(config.updateServer);
  if (config.updateCheck && !updates.baseAddress.empty()) {
    updates.language = g_Language.GetLanguage();
    StartUpdater(std::make_unique<CHttpsUpdateSource>(config.updateCAFile), updates);
  }
  InitDefaultPlayerName(config.defaultPlayerName);
  ShellTrace("default player name");
  // The record is a convenience for other programs: failures only log.
  if (TErrorId err = RegisterInstallation(ProgramPath(argv0))) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Installation record: %s", err);
  }
  ShellTrace("register installation");
  (void)OpenProfile(options.playerName, config.defaultPlayerName);
}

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

// The shell around the start mode: display modes, desktop, cursors, sound,
// font and modules, the player's services and the start screen; all of it
// taken down again after the run.
int RunShell(const TStartOptions& options, TVXConfig& config, const std::string& logStem, CCrashLogScope& crashLog,
             CVXRootFileSystem& root, const char* argv0) {
  ApplyRunConfig(options, config, logStem, crashLog);
  std::printf("  file tree: the disk, then %zu pack(s)\n", root.GetPackPaths().size());
  ShowSampleData();
  COSAppDisplayModes modes(g_OSApp);
  crashLog.SetDisplayModes(&modes);
  TShellObjects shell;
  LoadConstIni(shell, config, modes);
  CProfilerTrigger trigger(config, g_Profiler);
  g_ProfilerTrigger = &trigger;
  StartPlayerServices(options, config, argv0);
  // "-nosplash" keeps scripted runs to their frames.
  const bool splash = !options.noSplash &&
                      SplashWanted(config.splashEnabled, g_EditorMode != 0, options.mode == START_MULTIPLAYER);
  CShellOptionsDisplay optionsDisplay(modes);
  TServiceRegistration<IVXOptionsDisplay> optionsDisplayRegistration(g_OptionsDisplay, optionsDisplay);
  i32 screenWidth = -1;
  i32 screenHeight = -1;
  GetOptionsResolution(screenWidth, screenHeight);
  SetUpStartScreen(modes, splash, screenWidth, screenHeight);
  ShellTrace("start-mode loop");
  int status = RunStartMode(options, config, logStem);
  if (!UnattendedRunFailure().empty()) status = 1;
  CloseProfile();
  if (splash) PlayEndSplash();
  StopUpdater();
  g_ProfilerTrigger = nullptr;
  ShutdownShell(shell, modes, root);
  crashLog.SetDisplayModes(nullptr);
  g_CopyLogToGlobalPath = nullptr;
  SetTransportOwnAddress(0);
  return status;
}

// The command line and "Config.ini" read: a switch the run cannot follow
// ends it before anything shows, a configuration that cannot be read fails
// it; otherwise the shell runs.
int RunConfigured(const TProgramStart& start, const std::string& logStem, CCrashLogScope& crashLog, TVXConfig& config) {
  const TStartOptions options = ParseCommandLine(start.arguments.c_str());
  // A scripted run: no box waits for a click, an error ends it with a failure status.
  const CUnattendedRunScope unattended(
      options.frames != 0 || options.batch || !options.replay.empty() || !options.screenshot.empty(),
      &UnattendedLogLine);
  g_EditorMode = options.mode == START_EDITOR ? 1 : 0;
  ReadOptionsIni(g_Options);
  CShellLanguageScope languageScope;
  CVXRootFileSystem root;
  if (!options.error.empty()) {
    std::fprintf(stderr, "zvgame: %s\n", options.error.c_str());
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Command line: %s", options.error.c_str());
    return BAD_SWITCH_STATUS;
  }
  if (ReadConfigIni(CONFIG_INI, options, start.arguments.c_str(), root, config)) return 1;
  return RunShell(options, config, logStem, crashLog, root, start.argv0);
}

// Writes the profiler's report where "profile"/"File" names one (without a
// path the profiler only goes) and copies it to the global log.
void WriteProfile(const TVXConfig& config, const std::string& logStem) {
  if (WriteProfileReport(config.profileFile.c_str()) == nullptr && !config.profileFile.empty()) {
    if (TErrorId err = CopyToGlobalLog(config.globalLogPath, logStem, config.profileFile.c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Global log copy of %s: %s", config.profileFile.c_str(), err);
    }
  }
  ShellTrace("write profile report");
}

// The run under its crash log and profiler.
int RunLogged(const TProgramStart& start, const std::string& folder) {
  std::string logStem;
  MakeTimestampedLogName(logStem, TimeOfDayPart().c_str());
  // From here a fatal signal leaves the folder logs/<stem> with the crash
  // log and the screenshot.
  CCrashLogScope crashLog(folder, logStem, &start.instance);
  if (crashLog.GetHandlerError()) std::printf("  crash log: none (%s)\n", crashLog.GetHandlerError());
  CreateProfiler();
  // Running until the configuration is read, so start-up's steps are timed.
  if (g_Profiler) g_Profiler->Start();
  ShellTrace("create profiler");
  TVXConfig config;
  int status = 0;
  if (IsMemoryMapRun(start.arguments.c_str())) {
    // The image store is built by the content tools (zimg mmap) here.
    std::printf("  -memorymap: the image store is made by the build (zimg mmap)\n");
  } else {
    status = RunConfigured(start, logStem, crashLog, config);
  }
  WriteProfile(config, logStem);
  return status;
}

// The engine's runtime around the logged run: the resource cache, drag and
// drop, the network and the log.
int RunWithRuntime(const TProgramStart& start) {
  std::optional<TResourceCacheScope> resources(std::in_place, &ShellResourceCost);
  ShellTrace("create resource cache");
  const bool dragging = g_MessageHeap && !DragDropInit(*g_MessageHeap);
  ShellTrace("create drag manager");
  // Only a zero entry count fails; the program runs on without sockets then.
  if (TErrorId err = NetStartup(NET_HANDLER_COUNT)) ShellTrace(std::string("network start-up failed: ") + err);
  ShellTrace("network start-up");
  const std::string folder = ProgramFolder(start.argv0);
  ClearLogFolder();
  ShellTrace("clear logs");
  OpenLog(folder);
  ShellTrace("open log");
  ReportEarlierCrashes(folder);
  const int status = RunLogged(start, folder);
  // The internet list's reporter says goodbye to its master before the
  // sockets go.
  StopServerReporting();
  NetPoll();
  NetPoll();
  NetShutdown();
  ShellTrace("network shut-down");
  if (dragging) DragDropShutdown();
  ShellTrace("delete drag manager");
  resources.reset();
  ShellTrace("delete resource cache");
  return status;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  const CProgramServices programServices;
  CSingleInstanceLock instance;
  const TProgramStart start{argc > 0 ? argv[0] : nullptr, ArgumentText(argc, argv), instance};
  if (instance.OtherInstanceRuns(InstanceName(start.arguments).c_str())) {
    std::fprintf(stderr, "zvgame: another copy is running\n");
    return ANOTHER_COPY_STATUS;
  }
  ShellTrace("single-instance lock");
  int status = 0;
  {
    COSAppScope osApp(start.argv0);
    if (osApp.GetError()) std::printf("  OS application: not made (%s)\n", osApp.GetError());
    ShellTrace("create OS application");
    if (!StartFileSystem()) return 1;
    status = RunWithRuntime(start);
    StopFileSystem();
    if (g_OSApp) g_OSApp->ShowCursor();
  }
  ShellTrace("delete OS application");
  DestroyLog();
  instance.Release();
  return status;
}
