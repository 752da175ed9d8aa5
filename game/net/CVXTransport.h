#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/commands/TVXTickLog.h"
#include "game/modes/GameTransport.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"
#include "zovm/net/CVXTransportSocket.h"
#include "zovm/net/TransportPacket.h"

class CHashIni;
struct TMessage;

// The transport's events (ProcessPacket kind): a record's data arrived, a
// request for missing data arrived, a stop mark arrived, the local game is due
// (TRANSPORT_EVENT_TICK_DUE, 4), the request timer fired.
inline constexpr i32 TRANSPORT_EVENT_DATA = 0;
inline constexpr i32 TRANSPORT_EVENT_NACK = 2;
inline constexpr i32 TRANSPORT_EVENT_STOP = 3;
inline constexpr i32 TRANSPORT_EVENT_NACK_TIMER = 5;

// The request timer's message (to NackTimerCallback; first parameter 2).
inline constexpr u32 TRANSPORT_NACK_TIMER_ID = 0x1922add6;
// Ticks 0 to 9 have fixed lengths and no delay.
inline constexpr u32 TRANSPORT_STARTUP_TICKS = 10;
inline constexpr u32 TRANSPORT_STARTUP_LENGTHS[TRANSPORT_STARTUP_TICKS] = {50,  100, 200, 400, 400,
                                                                           400, 400, 400, 400, 400};
// Percent of tick length plus delay between request passes 0 to 6 (100 later).
inline constexpr u32 TRANSPORT_NACK_FACTORS[] = {50, 50, 100, 100, 100, 100, 100};
// The fields a record starts with: hash, lateness, flags, delay.
inline constexpr u32 TRANSPORT_RECORD_FIELDS = 4 + 2 + 1 + 2;
// A record shorter than this is discarded unread.
inline constexpr u32 TRANSPORT_RECORD_LEAST = 7;
// Fields and commands of one record (its checksum follows).
inline constexpr u32 TRANSPORT_RECORD_BODY_MAX = TRANSPORT_RECORD_MAX - 2;
// How long a machine at its last tick goes on answering once every peer's
// record of that tick is in (ms): a peer that lost this machine's record of
// it asks for it at least every "MinNackTime" meanwhile.
inline constexpr u32 TRANSPORT_LAST_TICK_GRACE_MS = 1000;

// The section "NetWork" of "Config.ini". The two tick sizes and "Log" belong
// to each transport; the others are kept for the process (a later transport
// keeps what an earlier one read, where its file lacks the key).
struct TVXTransportConfig {
  u32 minTickSize = 100;
  u32 maxTickSize = 2000;
  u16 port = TRANSPORT_DEFAULT_PORT;
  u32 debugDumpTick = 0;
  u32 delayPercent = 20;
  u32 lambdaPercent = 50;
  u32 lambdaDelayPercent = 20;
  u32 printNacks = 0;
  u32 tickPercent = 100;
  u32 quitInitialMs = 90000;
  u32 quitSubsequentMs = 30000;
  u32 minNackTime = 100;
  u32 log = 0;
};
// The process-wide values (every field but the tick sizes and "Log").
extern TVXTransportConfig g_TransportConfig;
// Reads the keys of "NetWork" over config (absent keys leave their value).
void ReadTransportConfig(const CHashIni& ini, TVXTransportConfig& config);

// The fields of a tick-data record: the sender's combined hash at its
// advance to the tick, its lateness (ms), flags (bit 0: a pause toggle is
// asked for) and delay (ms).
struct TVXTickRecordFields {
  u32 hash = 0;
  u16 lateness = 0;
  u8 flags = 0;
  u16 delay = 0;
};

// Makes a record: the fields, the commands (already written through the
// command registry) and the checksum. BADPARAMS when the fields and commands
// pass 20478 bytes.
[[nodiscard]] TErrorId WriteTickRecord(const TVXTickRecordFields& fields, const std::vector<u8>& commandBytes,
                                       std::vector<u8>& record);

// What reading a record found.
struct TVXTickRecordRead {
  bool fieldsRead = false;  // false: the record is cut inside its fields
  bool badCommand = false;  // a command could not be read: the record ended there
  u32 foreign = 0;          // commands for a player other than the sender, dropped
};

// Reads a record whose checksum matched (its last two bytes are the
// checksum and are not read): the fields, then the commands before the
// checksum, each through the command registry. Commands of the sender's
// player go to commands; an unreadable command ends the record.
TVXTickRecordRead ReadTickRecord(const std::vector<u8>& record, i32 sender, TVXTickRecordFields& fields,
                                 std::vector<TCmdPtr>& commands);

// The values of one tick as the transport keeps them.
struct TVXTransportTick {
  u32 tick = 0;
  u32 hash = 0;
  u32 lateness = 1000;
  u32 advanceTime = 1000;
  u32 readyTime = 1000;
  u32 pauseToggle = 0;
  u32 pauseAnnounce = 0;
  u32 tickLength = 0;
  u32 delay = 0;
  u32 latestArrival = 0;
};

// The lockstep transport of a multiplayer game. Each machine, when it
// advances to tick T, sends every other machine its checksummed record of T
// (its combined hash, lateness, pause flag, delay and its player's commands)
// in datagrams of the transport socket; it leaves T only when every active
// peer's record of T is in and its game is due. Missing records are asked for
// with requests on a growing timer; a peer silent past the time-out is split
// off and its player handed to the computer. Peer n plays player n. Main
// thread only.
class CVXTransport final : public IVXTransport {
 public:
  // peers: IPv4 addresses in host order, 0 for none. queue: where the
  // request timer is posted (null: the transport times it in TransportPoll).
  CVXTransport(const TPeerAddresses& peers, CVXCmdPump& pump, CVXBasicGame& game, CMessageHeap* queue);
  ~CVXTransport() override;
  CVXTransport(const CVXTransport&) = delete;
  CVXTransport& operator=(const CVXTransport&) = delete;

  // TRANSPORTNOCONFIG without "Config.ini", TRANSPORTNOSELF when no entry of
  // the peer table is this machine (TransportOwnAddress, else one of the
  // host's addresses); such a transport has no socket and does nothing.
  TErrorId StartError() const override { return startError; }

  void TransportPoll() override;
  void ProcessPacket(i32 kind, i32 tick, i32 peer, i32 value) override;
  void AdvanceTick() override { (void)Advance(); }
  // The advance from T to T + 1; the local record's send error.
  [[nodiscard]] TErrorId Advance();
  void SetPauseRequest(i32 value) override {
    pauseRequest = 1;
    pauseAnnounce = static_cast<u8>(value);
  }
  i32 PauseRequested() const override { return pauseRequest; }
  i32 RequestedPauseValue() const override { return pauseAnnounce; }
  void TransportClose() override;
  u8 ConnectedPeerMask() const override { return socket ? socket->GetActiveMask() : 0; }
  u8 ActivePlayerMask() const override;
  void ClearActivePlayer(i32 player) override;
  u8 LobbyPlayerMask() const override { return remoteMask; }
  void TransportPlayerDropped() override;
  const char* LogStemPart() const override { return logStemPart.c_str(); }
  // Serves the peers after the local game's last tick: polls, answers their
  // requests (the own and the relayed records of this tick and the one
  // before stay kept) and, while a peer's record of this tick is missing,
  // asks every peer for it at most every "MinNackTime". True once every
  // active peer's record of this tick has been in for
  // TRANSPORT_LAST_TICK_GRACE_MS (each peer then stands at this tick and
  // needs no older record of this machine), or when the quit time-out
  // ("mSecondsBeforeQuitSubsequent") has passed since the first call: a peer
  // silent for that long would split this machine off anyway. Nothing is
  // split and no tick runs.
  bool ServeLastTick() override;

  // Announces a pause toggle asked for by the peers of mask.
  void ApplyPauseToggle(u8 mask);
  // Forgets the peers whose record of tick is missing.
  void NetworkSplit(u32 tick);
  // Writes the local record of the current tick into its slot. Local
  // commands past what the record holds wait in heldCommands for a later
  // record: a command that ran here alone would part the machines.
  void BuildLocalTickData();
  // The local player's queued commands as the record's command bytes: whole
  // commands from the first while they fit; the rest go to heldCommands, an
  // unwritable one is deleted (both logged).
  std::vector<u8> LocalCommandBytes();
  // Puts the held commands back at the front of the local player's queue.
  void RequeueHeldCommands();
  // Asks for the missing records of tick (all peers, or each silent one).
  TErrorId SendNacks(u32 tick, bool askAll);
  void NackWaitNotice(u32 peer, u32 tick);
  // The request timer's receiver.
  static i32 NackTimerCallback(TMessage* message);

  u32 CurrentTick() const { return current.tick; }
  const TVXTransportTick& Current() const { return current; }
  const TVXTransportTick& Previous() const { return previous; }
  i32 LocalPeer() const { return localPeer; }
  bool AdvancePending() const { return advancePending != 0; }
  u32 NackPassCount() const { return nackPasses; }
  // The previous tick of the first desync (-1: none).
  i64 DesyncTick() const { return desyncTick; }
  // Advances whose peer hashes were compared and matched.
  u32 HashesCompared() const { return compared; }
  const TVXPeerTickSlot& Slot(u32 tick, u32 peer) const { return slots.Slot(tick, peer); }
  CVXTransportSocket* Socket() const { return socket.get(); }
  const TVXTransportConfig& Config() const { return config; }

 private:
  void ProcessDatagram(const TVXPacket& packet);
  TErrorId OnData(u32 tick, i32 peer);
  TErrorId OnNack(u32 tick, i32 sender, i32 about);
  TErrorId OnStop();
  TErrorId OnTickDue();
  TErrorId OnNackTimer();
  bool TickComplete(u32 tick) const;
  // Reads a peer's record of the current tick: its summary, its delay and
  // its commands; false when the record was too short (discarded).
  bool ReadPeerRecord(u32 peer, TVXTickRecordFields& fields);
  u32 NackWait(u32 pass) const;
  void ScheduleNackTimer(u32 due);
  void CancelNackTimer();
  u32 Now() const;
  i32 LogTime() const;
  // The peer's IPv4 address (host order; the local one for the local peer).
  u32 PeerIP(u32 peer) const;
  std::string AddressText(u32 peer) const;
  void Print(const std::string& text) const;
  std::string Translate(const char* key, const std::string& name, i32 number = 0) const;

  CVXCmdPump& pump;
  CVXBasicGame& game;
  CMessageHeap* messages;
  TErrorId startError = nullptr;
  u32 advancePending = 0;
  CTCPAddr local;
  i32 localPeer = -1;
  std::unique_ptr<CVXTransportSocket> socket;
  TVXTransportTick current;
  TVXTransportTick previous;
  CVXPeerTickRing slots;
  u32 nackPasses = 0;
  u32 waitStart = 0;
  std::array<u32, TRANSPORT_PEER_COUNT> announcedSeconds{};
  std::array<i64, TRANSPORT_PEER_COUNT> announcedTick{};
  bool stopped = true;
  TVXTransportConfig config;
  i32 pauseRequest = 0;
  u8 pauseAnnounce = 0;
  u8 remoteMask = 0;
  // The players handed to the computer (their AI may not be known otherwise).
  u8 handedOver = 0;
  // The request timer's due time when there is no message queue (0: none).
  u32 nackDue = 0;
  bool nackTimerSet = false;
  i64 desyncTick = -1;
  u32 compared = 0;
  std::string logStemPart;
  // ServeLastTick's wait: when it began, when every peer's record was in
  // (peersIn), the last request pass.
  struct TLastTickWait {
    bool serving = false;
    bool peersIn = false;
    u32 since = 0;
    u32 peersInAt = 0;
    u32 nackAt = 0;
  };
  TLastTickWait lastTick;
  // Local commands taken out of the pump for one tick (see BuildLocalTickData).
  TCmdList heldCommands;
  i32 heldPlayer = -1;
};

// The request pass counter of the process, and the time (ms) of the first
// advance of the last transport: the transport log's times count from it.
extern u32 g_TransportNackCounter;
extern u32 g_TransportStartTime;

// Makes the lockstep transport of a multiplayer game.
class CVXTransportFactory : public IVXTransportFactory {
 public:
  std::unique_ptr<IVXTransport> CreateTransport(const TPeerAddresses& peers, CVXCmdPump& pump, CVXBasicGame& game,
                                                CMessageHeap* queue) override;
};
