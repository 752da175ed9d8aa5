#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/LobbyMessages.h"

class CNGameShell;

// Owner notifications (code, first value, second value).
enum : u32 {
  NET_LOBBY_NOTE_JOINED = 1,          // slot, slot: a player's record became valid
  NET_LOBBY_NOTE_LOST = 3,            // 0, 0: the joiner lost its connection to the host
  NET_LOBBY_NOTE_KICK = 4,            // host: requesting slot, kicked slot; joiner: -1, slot
  NET_LOBBY_NOTE_CHAT = 5,            // author slot, pointer to the terminated text
  NET_LOBBY_NOTE_TABLE = 7,           // 0, 0: the joiner has the whole player table
  NET_LOBBY_NOTE_CHANGED = 8,         // host: slot, slot; joiner: -1, slot
  NET_LOBBY_NOTE_LEFT = 10,           // host: slot, slot; joiner: -1, slot
  NET_LOBBY_NOTE_GAME = 11,           // host: sender, 0; joiner: -1, slot
  NET_LOBBY_NOTE_STARTED = 12,        // 0, 0: the host started the game (joiner)
  NET_LOBBY_NOTE_RESERVED = 13,       // -1, slot: a slot became reserved (joiner)
};

// The owner's callback: the shell, the notification code and two values. The
// owner keeps its own data with SetOwnerData.
using TNGameShellNotify = void (*)(CNGameShell* shell, u32 code, intptr_t first, intptr_t second);

// One slot of the player table.
struct TNPlayerEntry {
  TNPlayerRecord record;
  u32 present = 0;          // the slot is in use (joined, or filled by the front end)
  u32 active = 0;           // the slot's record is valid
  u8 statusCountdown = 0;   // status datagrams still to send to this player
  u32 rttSum = 0;           // round trips measured to this player (ms) and their count
  u32 rttCount = 0;
  // The player's connection (host only; slot 0 has none).
  std::unique_ptr<CNetGate> gate;
  // The message being received from this player.
  i64 headerType = -1;      // -1: waiting for a header
  TNLobbyHeader header;
  u8 headerBytes[NET_LOBBY_HEADER_SIZE] = {};
  std::vector<u8> data;
  // Send times (ms) of the status datagrams that went to this player and were
  // not echoed yet; only these count as round trips.
  std::deque<u32> statusSent;
};

// One multiplayer game being set up in the lobby. On the host it listens for
// joiners, keeps the authoritative player table and answers game searches; on
// a joiner it holds the connection to the host. Everything happens inside
// NetPoll; the owner hears of it through its callback, and destroys the shell
// outside it (never from inside a notification).
class CNGameShell : public CNetCallback {
  ZV_CLASS(CNGameShell, CNetCallback)

 public:
  // The host. The datagram gate is bound to port 40444, the stream gate to
  // 40445 (not yet listening); the shell owns both. Slot 0 is the host, in
  // use but without a valid record until the front end marks it.
  CNGameShell(TNGameShellNotify owner, u32 gameId, const char* gameName, const char* hostName,
              std::unique_ptr<CNetGate> datagramGate, std::unique_ptr<CNetGate> streamGate, u8 playerExtraSize,
              u8 gameExtraSize, const u8* gameExtra, u16 maxPlayers, const char* password);
  // A joiner, made once the host accepted the join: the connected stream gate,
  // a datagram gate bound to port 40444, the host's address, the slot the host
  // gave and the game description received with the search.
  CNGameShell(TNGameShellNotify owner, std::unique_ptr<CNetGate> streamGate, std::unique_ptr<CNetGate> datagramGate,
              const CNetAddr& hostAddress, u16 localSlot, const TNGameDesc& game);
  ~CNGameShell() override;
  CNGameShell(const CNGameShell&) = delete;
  CNGameShell& operator=(const CNGameShell&) = delete;

  int OnEvent(const TNetEvent* event) override;

  // Host only: sends start to every player and ends the lobby. Fewer than two
  // players: nothing, 0.
  [[nodiscard]] TErrorId StartGame();
  // author -1 means the local player; length 0xFFFF means the text's length + 1.
  [[nodiscard]] TErrorId SendChat(const char* text, i32 author = -1, u32 length = 0xFFFF);
  // Host: kicks a joined player. Joiner: only its own slot (leaving).
  [[nodiscard]] TErrorId KickPlayer(i32 slot);
  // Sends the game description to one slot or (-1) everybody.
  [[nodiscard]] TErrorId SendGameInfo(i32 target = -1);
  // Sends the record message of one slot (or -1: every slot) to one target (or
  // -1: everybody). All slots to one target skip the target's own slot, one slot
  // to everybody skips that slot's player, unless includeTarget is set.
  [[nodiscard]] TErrorId SendPlayerTable(i32 slot = -1, i32 target = -1, bool includeTarget = false);

  // Status datagrams (three per player) to one slot or (-1) every slot with a valid record.
  void ScheduleStatus(i32 slot = -1);
  // Recomputes the local record's ping from the measured round trips.
  void RecomputePing();

  bool IsHost() const { return isHost; }
  bool IsStarted() const { return gameStarted; }
  bool IsAccepting() const { return acceptingJoins; }
  void SetAccepting(bool on) { acceptingJoins = on; }
  u16 GetLocalSlot() const { return localSlot; }
  // The gate of the status datagrams (null for a shell without sockets).
  CNetGate* GetDatagramGate() const { return datagramGate.get(); }
  u16 GetSlotCount() const { return static_cast<u16>(players.size()); }
  // Null for a slot out of range. The front end may fill slots and mark
  // records valid (present, active) itself.
  TNPlayerEntry* GetPlayer(i32 slot);
  const TNPlayerEntry* GetPlayer(i32 slot) const;
  TNGameDesc& GetGame() { return game; }
  const TNGameDesc& GetGame() const { return game; }
  const CNetAddr* GetHostAddress() const { return hostAddress.get(); }
  // The address status datagrams to a slot go to: the connection's address
  // (or, on a joiner, the host's for slot 0 and the host-stamped record for
  // the others) with port 40444. False when there is none.
  bool GetStatusAddress(i32 slot, CTCPAddr& out) const;
  // Connections accepted and not yet joined.
  u32 GetPendingCount() const { return static_cast<u32>(pending.size()); }
  // Messages whose sends have not all completed.
  u32 GetMessagesInFlight() const { return static_cast<u32>(outgoing.size()); }

  void SetOwner(TNGameShellNotify callback) { owner = callback; }
  void SetOwnerData(void* data) { ownerData = data; }
  void* GetOwnerData() const { return ownerData; }
  // The port status datagrams go to (40444; tests may move it).
  void SetStatusPort(u16 port) { statusPort = port; }

  // The stream protocol without a socket: bytes as they would arrive from the
  // slot's connection (host: slot >= 1; joiner: the host, slot ignored), cut
  // into header and data as a receive would. For checks and fuzzing; a slot
  // without a connection is served by replies that go nowhere.
  void FeedStream(i32 slot, const u8* bytes, u32 length);
  // A datagram as it would arrive from source.
  void FeedDatagram(const u8* bytes, u32 length, const CTCPAddr& source);

 private:
  struct TOutMessage {
    std::vector<u8> bytes;
    u32 sendsPending = 0;
  };
  struct TPendingJoin {
    std::unique_ptr<CNetGate> gate;
    u8 nonce[NET_LOBBY_NONCE_SIZE] = {};
    u8 request[NET_LOBBY_JOIN_REQUEST_SIZE] = {};
    u32 acceptedAt = 0;
    u32 fromIp = 0;  // the connection's IPv4 address (0: unknown)
  };

  void InitTable(u16 slots, u8 extraSize);
  // A message, built and kept until its last send completes.
  u32 NewMessage(u32 type, u16 player, const void* data, u32 length);
  TErrorId SendToGate(CNetGate* gate, u32 id);
  void DropMessageIfIdle(u32 id);
  // Host: to one slot, or (-1) to every slot in use with a connection except
  // the local one and except.
  TErrorId SendMessage(u32 type, u16 player, const void* data, u32 length, i32 target, i32 except = -1);
  TErrorId SendRecordMessage(i32 slot, i32 target, i32 except);

  void OnStreamEvent(const TNetEvent* event);
  void OnDatagramEvent(const TNetEvent* event);
  void OnTimer(const TNetEvent* event);
  void OnAccept();
  void OnPendingEvent(const TNetEvent* event, size_t index);
  void FinishJoin(size_t index);
  void ReleasePending(size_t index);
  void StartHeaderReceive(i32 slot);
  // The header or data of the message being received came in; false when the
  // connection was dropped for breaking the protocol.
  bool OnHeader(i32 slot);
  void OnMessage(i32 slot);
  void HostHandle(i32 slot, const TNLobbyHeader& header, const std::vector<u8>& data);
  void JoinerHandle(const TNLobbyHeader& header, const std::vector<u8>& data);
  void JoinerSyncStep(u16 slot);
  void OnClosed(i32 slot);
  void DropConnection(i32 slot);
  void EmptySlot(u16 slot);
  u16 RecountPlayers() const;
  void SendStatusRound();
  void HandleDatagram(const u8* bytes, u32 length, const CTCPAddr& source);
  TNPlayerEntry* Entry(i32 slot) { return GetPlayer(slot); }
  i32 SlotOfGate(const CNetGate* gate) const;
  void Notify(u32 code, intptr_t first, intptr_t second);
  void ExpirePending();

  TNGameShellNotify owner = nullptr;
  void* ownerData = nullptr;
  std::vector<TNPlayerEntry> players;
  TNGameDesc game;
  char password[NET_LOBBY_PASSWORD_MAX + 1] = {};
  bool isHost = false;
  bool acceptingJoins = false;
  bool disconnectReported = false;
  bool initialSync = true;
  bool gameStarted = false;
  bool closing = false;
  bool statusTimerPosted = false;
  bool pendingTimerPosted = false;
  u16 localSlot = 0;
  u16 statusPending = 0;
  u16 statusPort = NET_LOBBY_DATAGRAM_PORT;
  std::unique_ptr<CNetGate> datagramGate;
  std::unique_ptr<CNetGate> streamGate;
  std::unique_ptr<CNetAddr> hostAddress;
  std::vector<std::unique_ptr<TPendingJoin>> pending;
  std::map<u32, TOutMessage> outgoing;
  u32 nextMessageId = 1;
};
