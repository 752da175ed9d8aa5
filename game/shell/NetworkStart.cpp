// "-host" and "-join": the network game the command line starts, through
// the console lobby or the front end's own pages.

#include "game/shell/StartModes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/NetLobby.h"
#include "game/frontend/NetLobbyDialog.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/shell/CommandLine.h"
#include "game/shell/FrontEndHost.h"
#include "game/shell/ShellConfig.h"
#include "zovm/base/ConsoleInput.h"
#include "zovm/base/LocalClock.h"
#include "zovm/base/OsServices.h"
#include "zovm/base/Timer.h"
#include "zovm/net/NetErrors.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"

namespace {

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

}  // namespace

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
