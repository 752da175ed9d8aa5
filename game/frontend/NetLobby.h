#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/net/CNGameLocator.h"
#include "zovm/net/CNGameShell.h"

class TVXBasicGameSettings;

// The lobby's players: as many as the transport has peers.
inline constexpr u16 LOBBY_PLAYER_SLOTS = 8;
// A joining machine searches the host this often (each search ends at the
// first answer or after LOBBY_SEARCH_MS) and tries this many joins.
inline constexpr u32 LOBBY_SEARCHES = 30;
inline constexpr u32 LOBBY_JOIN_ATTEMPTS = 8;
inline constexpr u32 LOBBY_SEARCH_MS = 2500;

// The game a lobby plays, as the host's game extra data carries it until the
// game setup record does: both seeds, then the game's path with its
// terminating zero: "games/<folder>" or "scenarios/<scenario>".
struct TLobbyGame {
  std::string path;
  u32 syncSeed = 0;
  u32 normalSeed = 0;
};
// Whether path is "games/" or "scenarios/" and one plain name (letters,
// digits, blank, '_', '-', '.', not "." or "..").
bool IsLobbyGamePath(const std::string& path);
// The extra data of a game; false (nothing written) when the path does not
// fit in 255 bytes or is no lobby game path.
bool EncodeLobbyGame(const TLobbyGame& game, std::vector<u8>& out);
// False for data too short, a path without its zero, or no lobby game path.
bool DecodeLobbyGame(const u8* data, u32 size, TLobbyGame& out);
// The places of the game's players the lobby seats, in order: those a human
// may play (control human, or human or computer) among the places the
// network game gives addresses to.
std::vector<u32> LobbyPlaces(const TVXBasicGameSettings& settings);

// How this machine takes part: hosting, or joining the host at an address.
struct TLobbyOptions {
  bool host = true;
  std::string playerName;
  std::string password;
  // Joining: the host's IPv4 address, the first dotted number in the highest byte.
  u32 hostAddress = 0;
  // The address this machine's sockets bind (same order; 0 for every address).
  u32 bindAddress = 0;
  // Hosting: the game played, and how many players it seats (the lobby's
  // slot n plays the game's place LobbyPlaces()[n]).
  TLobbyGame game;
  u16 seats = LOBBY_PLAYER_SLOTS;
};

enum class ELobbyState : u8 {
  FINDING,  // a joining machine looks for the host
  LOBBY,    // in the lobby's player table
  STARTED,  // the host started the game
  LEFT,     // this machine left, or was kicked
  FAILED,   // no host found, refused, or the connection to the host lost
};

// One machine's lobby: the host's shell, or the locator that finds the host
// and the joining shell it hands over. The running program polls the network
// (NetPoll) and then Poll; what happens comes out as lines of text
// (TakeEvents) and in the player table.
class CNetLobby {
 public:
  explicit CNetLobby(const TLobbyOptions& options);
  ~CNetLobby();
  CNetLobby(const CNetLobby&) = delete;
  CNetLobby& operator=(const CNetLobby&) = delete;

  // Host: opens the lobby's ports (their error comes back). Join: the first search.
  [[nodiscard]] TErrorId Open();
  void Poll();

  [[nodiscard]] TErrorId Say(const char* text);
  // Host: any other player's slot. A joiner may name only its own: it leaves.
  [[nodiscard]] TErrorId Kick(i32 slot);
  // Host only; fewer than two players start nothing.
  [[nodiscard]] TErrorId StartGame();
  void Leave();

  ELobbyState GetState() const { return state; }
  CNGameShell* GetShell() const { return shell.get(); }
  bool IsHost() const { return options.host; }
  i32 GetLocalSlot() const { return shell ? shell->GetLocalSlot() : -1; }
  // Every slot in use has its record.
  bool IsTableComplete() const;
  // One line per slot in use: "<slot> <name>", "<slot> (joining)" while its record is missing.
  std::vector<std::string> PlayerLines() const;
  const std::vector<std::string>& ChatLines() const { return chat; }
  // The lines of what happened since the last call.
  std::vector<std::string> TakeEvents();
  // The game the host's description carries (valid once in the lobby).
  const TLobbyGame& GetGame() const { return game; }
  // The players' IPv4 addresses by lobby slot 0..7 (first dotted number in
  // the lowest byte; 0 for an empty slot).
  void PeerAddresses(u32 (&out)[LOBBY_PLAYER_SLOTS]) const;
  // The multiplayer settings of the game: its players and options, the
  // lobby's seeds, each lobby slot's address and name at its place (slot n
  // at LobbyPlaces()[n]), the local slot's place as start player; places
  // open to a human that nobody took are played by the computer.
  [[nodiscard]] TErrorId MakeSettings(std::unique_ptr<TVXBasicGameSettings>& out) const;

 private:
  static void ShellEvent(CNGameShell* from, u32 code, intptr_t first, intptr_t second);
  static int LocatorEvent(CNGameLocator* from, u32 code, std::uintptr_t first, std::uintptr_t second);
  void OnShellEvent(u32 code, intptr_t first, intptr_t second);
  void OnLocatorEvent(u32 code, std::uintptr_t first);
  TErrorId Search();
  void Event(const std::string& line);
  std::string SlotName(i32 slot) const;
  void SendOwnRecord();
  // While this machine hosts a game in the lobby, the internet list's
  // reporter advertises it (host name, players, game) when "Config.ini"
  // names a master; otherwise the report ends.
  void ReportHostedGame();

  TLobbyOptions options;
  ELobbyState state = ELobbyState::FINDING;
  std::unique_ptr<CTCPGameLocator> locator;
  std::unique_ptr<CNGameShell> shell;
  TLobbyGame game;
  u32 searches = 0;
  u32 attempts = 0;
  bool searchDue = false;
  bool recordSent = false;
  std::vector<std::string> chat;
  std::vector<std::string> events;
};
