#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMenu.h"
#include "zovm/net/CNGameLocator.h"

class CVXUINetGamePage;

inline constexpr char LOBBY_MENU_INI[] = "menuini/mpmenu.ini";
inline constexpr char LOBBY_HOSTS_SECTION[] = "Hosts";
// The message box of a refused join and of a lobby game's end.
inline constexpr char LOBBY_OK_BOX_INI[] = "menuini/okmsgbox.ini";
inline constexpr u32 LOBBY_OK_BOX_TEXT = 4098;

// Controls of the lobby's template.
enum TLobbyMenuId : u32 {
  LOBBYMENU_INTERNET = 4097,
  LOBBYMENU_JOIN = 4098,
  LOBBYMENU_CREATE = 4099,
  LOBBYMENU_SEARCH = 4100,
  LOBBYMENU_BACK = 4101,
  LOBBYMENU_GAMES = 4102,
  LOBBYMENU_INFO = 4103,
  LOBBYMENU_HOST = 8192,
  LOBBYMENU_CLOSE = 51728,
};

// Hosts remembered across runs ("Host0" to "Host9").
inline constexpr u32 LOBBY_HOSTS_KEPT = 10;
// A typed host keeps at most this many bytes.
inline constexpr u32 LOBBY_HOST_TEXT_MAX = 255;
// Both searches run this long and start again.
inline constexpr i32 LOBBY_SEARCH_REPEAT_MS = 2500;
// Where a game's description keeps its setup record and, in the record, the
// numbers of human players and of places still free.
inline constexpr u32 LOBBY_SETUP_OFFSET = NET_LOBBY_GAME_BASE_SIZE;
inline constexpr u32 LOBBY_HUMANS_OFFSET = 148;
inline constexpr u32 LOBBY_FREE_OFFSET = 149;

// Puts host at the front of the remembered hosts (moving an equal entry);
// an empty host changes nothing.
void RememberHost(std::vector<std::string>& hosts, const std::string& host);

// Whether a found game is of this program's version: its description carries
// a setup record whose key is right and whose fields pass the checks.
bool IsGameOfThisVersion(const TFoundGame& game);
// The game's list text: "name humans/free", or "name (different game
// version)" with the translated words.
std::string FoundGameText(const TFoundGame& game);
// A listed game can be joined while its human players are fewer than its
// free places.
bool HasRoomToJoin(const TFoundGame& game);

// The page where network games are found, joined and created: the games of
// a broadcast search and of a search at a typed host, their setup summaries,
// the remembered hosts.
class CVXUIMultiplayerLobby : public CVXUIMenu {
  ZV_CLASS(CVXUIMultiplayerLobby, CVXUIMenu)

 public:
  CVXUIMultiplayerLobby();
  // Keeps the first ten hosts in the frame's settings.
  ~CVXUIMultiplayerLobby() override;

  [[nodiscard]] TErrorId LoadMenuIni() override;
  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  // The locators' callback: acts on the frame's current page when that is a
  // lobby.
  static int LobbyLocatorEvent(CNGameLocator* locator, u32 code, std::uintptr_t first, std::uintptr_t second);

  const std::vector<std::string>& GetHostList() const { return hostList; }
  const std::string& GetHostText() const { return hostText; }
  u32 GetGameCount() const { return static_cast<u32>(games.size()); }
  const TFoundGame& GetGame(u32 index) const { return games[index]; }
  CTCPGameLocator& GetLanLocator() { return *lanLocator; }
  CTCPGameLocator& GetHostLocator() { return *hostLocator; }
  CVXUIMenu* GetPendingGame() const { return pendingGame; }
  // Opens a setup page as the host of a new game (without a host shell, a
  // single game's page).
  void CreateGame();
  // Joins the listed game; a game of another version shows why not.
  void JoinGame(u32 index);
  // Takes the found games of both locators (as a finished search does).
  void OnLocatorUpdate(bool withList);

 private:
  void ShowGameInfo(i32 item);
  void SearchHost();
  void FillHostCombo();
  void FillGameList();
  void StopSearches();
  void RestartSearches();
  void OnJoinFailed();
  void OnJoined(CNGameShell* shell);

  std::vector<TFoundGame> games;
  std::unique_ptr<CTCPGameLocator> lanLocator;
  std::unique_ptr<CTCPGameLocator> hostLocator;
  // The list items point into these.
  std::vector<std::string> gameTexts;
  std::vector<std::string> hostTexts;
  std::string searchingText;
  std::string hostText;
  std::vector<std::string> hostList;
  CVXUIMenu* pendingGame = nullptr;
};

// The command line's "-host": a setup page as the host of a new game, shown
// through the frame; "Unknown error" when no host shell could be made.
[[nodiscard]] TErrorId HostGame();
// The command line's "-join": searches the host (first dotted number in the
// highest byte) and joins its game without a password, at most searches
// searches and attempts joins, polling the network and then pump (false:
// the application closes) each pass. The joined page is shown through the
// frame; without a join the front end ends with the quit.
TErrorId JoinByAddress(u32 address, u32 searches, u32 attempts, const std::function<bool()>& pump);
// The page the address join prepares until it is shown.
extern CVXUINetGamePage* g_JoinPage;

// The address this machine's sockets bind in the lobby (host order; 0 for
// every address), as "-netaddr=" sets it.
extern u32 g_LobbyLocalIP;
