#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/net/LobbyMessages.h"

class CNetGate;

// A game description as an answer carries it: 74 bytes and up to 255 extra.
inline constexpr u32 LOBBY_DESCRIPTION_MAX = NET_LOBBY_GAME_MAX_SIZE;
inline constexpr u32 LOBBY_GAME_ID_OFFSET = 68;
// The found-games list starts with room for 32, grows by 8 and stops here.
inline constexpr u32 LOCATOR_FOUND_FIRST = 32;
inline constexpr u32 LOCATOR_FOUND_STEP = 8;
inline constexpr u32 LOCATOR_FOUND_MAX = 256;
// A search without its own time lasts this long.
inline constexpr u32 LOCATOR_SEARCH_DEFAULT_MS = 5000;
inline constexpr u32 LOCATOR_SEARCHES_SENT = 3;
// The id of the search's timer.
inline constexpr u32 LOCATOR_TIMER_ID = 0x10101;

// Locator notifications to the owner (code, first, second).
inline constexpr u32 LOCATOR_SEARCH_DONE = 2;  // games found, 0
inline constexpr u32 LOCATOR_JOIN_FAILED = 3;  // 0, 0
inline constexpr u32 LOCATOR_JOINED = 4;       // the joining lobby shell, 0

enum class ELocatorState : u8 { IDLE = 0, SEARCHING = 1, CONNECTING = 2, JOINING = 3 };

// One game a search found: its description as the host sent it and the
// address the answer came from.
struct TFoundGame {
  u8 description[LOBBY_DESCRIPTION_MAX] = {};
  std::unique_ptr<CNetAddr> address;

  u32 GameId() const;
  // The game's name, always terminated within its 64 bytes.
  const char* Name() const;
  u16 MaxPlayers() const;
  u16 CurrentPlayers() const;
};

class CNGameLocator;
using TLocatorCallback = int (*)(CNGameLocator* locator, u32 code, std::uintptr_t first, std::uintptr_t second);

// Opens a host's two sockets, the datagram port 40444 and the stream port
// 40445 on bindIP (host order; 0 for every address), and makes the host's
// lobby shell over them. A bind that fails (a port in use) comes back in
// error with no shell made.
std::unique_ptr<CNGameShell> CreateHostGameShell(TNGameShellNotify owner, u32 gameId, const char* gameName,
                                                 const char* hostName, u8 playerExtraSize, u8 gameExtraSize,
                                                 const u8* gameExtra, TErrorId& error, u16 maxPlayers,
                                                 const char* password, u32 bindIP = 0);

// Finds hosted games and joins one. A search sends three search datagrams
// (to the broadcast address, or one host) paced by the socket's write
// readiness and collects the answers, one entry per game id, until its time
// ends or, with a negative time, the first game answers. A join connects to
// the host's stream port, sends the join request and, once the host accepts,
// hands the owner a joining lobby shell (which the owner then owns). The
// host first sends a challenge; the join request proves the password over it.
// Search and join need the idle state.
class CNGameLocator : public CNetCallback {
  ZV_CLASS(CNGameLocator, CNetCallback)

 public:
  // shellOwner becomes the owner callback of the shell a join makes.
  CNGameLocator(TLocatorCallback owner, TNGameShellNotify shellOwner);
  ~CNGameLocator() override;
  CNGameLocator(const CNGameLocator&) = delete;
  CNGameLocator& operator=(const CNGameLocator&) = delete;

  // host: "a.b.c.d" (a port in it is replaced by the datagram port), or empty
  // for the broadcast address. time 0 means 5000 ms; a negative time is its
  // absolute value and ends the search at the first game found.
  [[nodiscard]] virtual TErrorId StartSearch(const char* host, i32 timeMs);
  virtual void StopSearch();
  // password: at most 15 characters (null for none).
  [[nodiscard]] virtual TErrorId JoinGame(u32 index, const char* password);
  virtual void CancelJoin();
  virtual std::unique_ptr<CNetGate> CreateGate(u8 kind) = 0;
  virtual std::unique_ptr<CNetAddr> CreateAddr() = 0;

  int OnEvent(const TNetEvent* event) override;

  // One received datagram while searching: only a 351-byte game description
  // (type 8) counts; it adds or updates the game's entry. False when dropped.
  bool TakeAnswer(const u8* data, u32 length, std::unique_ptr<CNetAddr> source);

  // Adds a copy of a game found elsewhere (another search) to this
  // locator's list, to join it from here; its index, or the count when the
  // list is full or the game has no address.
  u32 AddFound(const TFoundGame& game);

  ELocatorState GetState() const { return state; }
  u32 GetFoundCount() const { return static_cast<u32>(found.size()); }
  const TFoundGame& GetFound(u32 index) const { return found[index]; }
  u32 GetFoundCapacity() const { return foundCapacity; }
  i32 GetJoinIndex() const { return joinIndex; }
  u32 GetSearchesLeft() const { return searchesLeft; }
  CNetGate* GetDatagramGate() const { return datagramGate.get(); }
  // The owner's own data, for its callback.
  void SetOwnerData(void* data) { ownerData = data; }
  void* GetOwnerData() const { return ownerData; }
  // The address this machine's sockets bind (host order; 0 for any).
  void SetLocalIP(u32 ip) { localIP = ip; }
  u32 GetLocalIP() const { return localIP; }

 protected:
  std::unique_ptr<CNetGate> datagramGate;

 private:
  void Notify(u32 code, std::uintptr_t first, std::uintptr_t second);
  void SendNextSearch();
  void ReceiveDatagram();
  void FinishSearch();
  void OnSearchTimer();
  void OnJoinEvent(const TNetEvent& event);
  void OnJoinAccepted(u16 slot);
  void FailJoin();

  TLocatorCallback owner = nullptr;
  TNGameShellNotify shellOwner = nullptr;
  void* ownerData = nullptr;
  ELocatorState state = ELocatorState::IDLE;
  std::vector<TFoundGame> found;
  u32 foundCapacity = 0;
  std::unique_ptr<CNetAddr> searchAddress;
  u8 message[NET_LOBBY_DATAGRAM_SIZE] = {};
  u32 messageLength = 0;
  u32 searchesLeft = 0;
  bool stopAtFirst = false;
  std::unique_ptr<CNetGate> joinGate;
  i32 joinIndex = -1;
  i32 joinSlot = -1;
  char joinPassword[NET_LOBBY_PASSWORD_MAX + 1] = {};
  u8 challenge[NET_LOBBY_CHALLENGE_SIZE] = {};
  bool challenged = false;
  u32 localIP = 0;
};

// The locator of IPv4 networks: its datagram gate is unbound (the system
// picks a port at the first search), or bound to localIP when one is given,
// as when several machines share one host.
class CTCPGameLocator : public CNGameLocator {
  ZV_CLASS(CTCPGameLocator, CNGameLocator)

 public:
  CTCPGameLocator(TLocatorCallback owner, TNGameShellNotify shellOwner, u32 localIP = 0);

  std::unique_ptr<CNetGate> CreateGate(u8 kind) override;
  std::unique_ptr<CNetAddr> CreateAddr() override;
};
