#pragma once

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "game/commands/GameHashes.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/GameTransport.h"

class CFile;
class IVXPeerLink;

// The datagram's first word: "VXTK".
inline constexpr u32 TICK_PACKET_MAGIC = 0x4B545856;
// Packets a peer may have waiting ahead of this machine; more are dropped
// (a peer in step is at most one tick ahead).
inline constexpr u32 TRANSPORT_MAX_WAITING = 16;
// Commands one tick packet may carry.
inline constexpr u32 TICK_PACKET_MAX_COMMANDS = 4096;

// One machine's part of a tick: sent once the tick ran, it carries the
// state's words after it, whether the sender asked for the pause switch, and
// the commands of the sender's player that run at the next tick.
struct TVXTickPacket {
  u32 tick = 0;
  i32 player = -1;
  u8 pauseRequest = 0;
  i32 pauseValue = 0;
  TVXGameHashes hashes;
  std::vector<TCmdPtr> commands;
};

// The datagram of a packet whose commands are already written (their count
// and their records through the command registry).
std::vector<u8> WriteTickPacket(const TVXTickPacket& packet, u32 commandCount, const std::vector<u8>& commandBytes);
// Reads a datagram. INVALIDFORMAT for a wrong magic, a cut header or more
// commands than the bytes can hold; a command that cannot be read ends the
// list there (the commands before it are kept, *cut set).
[[nodiscard]] TErrorId ReadTickPacket(const std::vector<u8>& datagram, TVXTickPacket& packet, bool* cut = nullptr);

// The lockstep transport between machines whose links carry datagrams
// whole and in order (in one process, or over a socket pair): every machine
// sends its part of tick N once it ran it, and runs tick N+1 only when the
// parts of tick N of every connected peer are in. Then the peers' commands
// join the net lists, their words are compared with this machine's (a
// difference dumps the game (DesyncDumpName) and ends it through
// g_AbortGame), and a pause switch that any machine asked for at tick N
// happens at the start of tick N+1 everywhere. Peer slot n plays player n.
// A peer whose link fails is dropped and no longer waited for.
class CVXTransport final : public IVXTransport {
 public:
  // link: null plays alone (no peer can be reached).
  CVXTransport(const TPeerAddresses& peerAddresses, CVXCmdPump& pump, CVXBasicGame& game, CMessageHeap* queue,
               IVXPeerLink* link);
  CVXTransport(const CVXTransport&) = delete;
  CVXTransport& operator=(const CVXTransport&) = delete;

  void TransportPoll() override;
  void ProcessPacket(i32 kind, i32 arg1, i32 arg2, i32 arg3) override;
  void AdvanceTick() override;
  void SetPauseRequest(i32 value) override {
    pauseRequest = 1;
    pauseValue = value;
  }
  i32 PauseRequested() const override { return pauseRequest; }
  i32 RequestedPauseValue() const override { return pauseValue; }
  void TransportClose() override { closed = true; }
  u8 ConnectedPeerMask() const override;
  u8 ActivePlayerMask() const override { return activePlayers; }
  void ClearActivePlayer(i32 player) override;
  u8 LobbyPlayerMask() const override { return lobbyPlayers; }
  void TransportPlayerDropped() override;
  const char* LogStemPart() const override { return logStemPart.c_str(); }

  // The number of ticks run, the peer packets whose words matched this
  // machine's, and the tick whose words differed (-1: none).
  u32 TicksRun() const { return nextTick; }
  u32 TicksCompared() const { return compared; }
  i64 DesyncTick() const { return desyncTick; }
  // The own slot among the peer addresses (-1: not among them).
  i32 OwnSlot() const { return self; }
  // The file a desync dump goes to.
  std::string DesyncDumpName() const;

 private:
  struct TPeer {
    u32 address = 0;
    bool connected = false;
    // The tick of the next packet it may send.
    u32 expected = 0;
    std::deque<TVXTickPacket> waiting;
  };

  // Every connected peer's part of the last tick is in.
  bool PeersReady() const;
  void Receive(u32 from, const std::vector<u8>& datagram);
  void Send(const std::vector<u8>& datagram);
  void Drop(u32 slot);
  // The peer's words of tick `tick` differ: the dump, the game ended.
  void Desync(u32 slot, u32 tick, const TVXGameHashes& theirs);

  CVXCmdPump& pump;
  CVXBasicGame& game;
  CMessageHeap* messages;
  IVXPeerLink* link;
  std::array<TPeer, TRANSPORT_PEER_COUNT> peers{};
  i32 self = -1;
  u8 activePlayers = 0;
  u8 lobbyPlayers = 0;
  // Slots dropped since the last TransportPlayerDropped.
  u8 droppedPending = 0;
  // The tick the next advance runs; the words after the last one run.
  u32 nextTick = 0;
  TVXGameHashes lastHashes;
  // Whether the own packet of the last tick asked for the pause switch.
  bool lastPauseAsked = false;
  bool tickDue = false;
  bool closed = false;
  bool desynced = false;
  i64 desyncTick = -1;
  u32 compared = 0;
  i32 pauseRequest = 0;
  i32 pauseValue = 0;
  std::string logStemPart;
};

// Makes the lockstep transport over a link (null: alone).
class CVXTransportFactory : public IVXTransportFactory {
 public:
  explicit CVXTransportFactory(IVXPeerLink* peerLink) : link(peerLink) {}
  std::unique_ptr<IVXTransport> CreateTransport(const TPeerAddresses& peers, CVXCmdPump& pump, CVXBasicGame& game,
                                                CMessageHeap* queue) override;

 private:
  IVXPeerLink* link;
};
