/*
 * Runs a networked game in lockstep: a tick ends only when the record of each active peer for it
 * is complete. TransportPoll takes datagrams from the socket, ProcessDatagram files their
 * fragments in slots by tick and peer, and ProcessPacket dispatches what follows. OnTickDue either
 * calls Advance or starts a wait in which missing records are requested on a timer; a wait that
 * lasts too long drops the silent peers. Advance reads the records, sizes the next tick, sends
 * this machine's own record and runs the commands. The pair current and previous and the slots are
 * shared by all these steps.
 */
#include "game/net/CVXTransport.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CVXCmdPump.h"
#include "game/modes/CVXGame.h"
#include "game/net/DesyncReport.h"
#include "game/net/TransportLog.h"
#include "game/net/TransportStart.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/base/SyncGuard.h"

// Carries settings from one transport to the next. The constructor copies it, reads the ini over
// the copy and writes the result back, except for the tick sizes and the log switch.
TVXTransportConfig g_TransportConfig;
// Counts passes of SendNacks, not datagrams: a pass that asks for three records adds one.
// TransportClose logs the total.
u32 g_TransportNackCounter = 0;
// Set by the Advance that ends tick 0. Log times count from here.
u32 g_TransportStartTime = 0;

namespace {

constexpr const char* TRANSPORT_SECTION = TRANSPORT_CONFIG_SECTION;
constexpr u32 TRANSPORT_TEXT_BUFFER = 512;
// The first request of a wait comes after half a tick.
constexpr u32 TRANSPORT_FIRST_NACK_PERCENT = 50;
// The sound of players handed to the computer: priority, the interface's
// channel kind, full volume.
constexpr i32 DROPPED_PRIORITY = 300;
constexpr i32 DROPPED_CHANNEL = 8;
constexpr i32 DROPPED_VOLUME = 100;
constexpr char DROPPED_SOUND[] = "Sounds/UI/PlayerDropped.wav";
// The stop datagram's data: seven zero bytes.
constexpr u32 TRANSPORT_STOP_BYTES = 7;
constexpr u32 TRANSPORT_WAIT_NOTICE_LONG = 15000;
// Shared by all transports, so the serial numbers of timer messages go on rising when a new
// transport is made.
u32 g_TransportTimerSerial = 0;

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void TransportDebugLine(const char* text) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("%s", text);
}

// Leaves value alone when the key cannot be read, so whatever the caller put there serves as the
// default. A negative number wraps: -1 becomes 0xFFFFFFFF.
void ReadKey(const CHashIni& ini, const char* key, u32& value) {
  i32 read = 0;
  if (ini.GetInt(TRANSPORT_SECTION, key, read) == nullptr) value = static_cast<u32>(read);
}

// Takes the highest byte as the first number. The longest result is 15 characters and a
// terminator, which the buffer of 20 holds.
std::string DottedText(u32 ip) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  return text;
}

// Later than, on a clock that wraps.
bool TransportLater(u32 a, u32 b) { return static_cast<i32>(a - b) > 0; }

}  // namespace

void ReadTransportConfig(const CHashIni& ini, TVXTransportConfig& config) {
  ReadKey(ini, "MinTickSize", config.minTickSize);
  ReadKey(ini, "MaxTickSize", config.maxTickSize);
  // Goes through a 32-bit copy because ReadKey writes a u32. The result is cut to 16 bits, so
  // 70000 in the ini would give port 4464.
  u32 port = config.port;
  ReadKey(ini, "TransPort", port);
  config.port = static_cast<u16>(port);
  ReadKey(ini, "DebugDumpTick", config.debugDumpTick);
  ReadKey(ini, "DelayPercent", config.delayPercent);
  ReadKey(ini, "LambdaPercent", config.lambdaPercent);
  ReadKey(ini, "LambdaDelayPercent", config.lambdaDelayPercent);
  ReadKey(ini, "PrintNacks", config.printNacks);
  ReadKey(ini, "TickPercent", config.tickPercent);
  ReadKey(ini, "mSecondsBeforeQuitInitial", config.quitInitialMs);
  ReadKey(ini, "mSecondsBeforeQuitSubsequent", config.quitSubsequentMs);
  ReadKey(ini, "MinNackTime", config.minNackTime);
  ReadKey(ini, "Log", config.log);
}

// Each failure sets startError and returns before stopped is cleared on the last line, so the
// creator must look at startError before using the object. Peer n of the address list is player n
// everywhere else, and an address of 0 is an empty seat.
CVXTransport::CVXTransport(const TPeerAddresses& peers, CVXCmdPump& cmdPump, CVXBasicGame& owner,
                           CMessageHeap* queue)
    : pump(cmdPump), game(owner), messages(queue) {
  announcedTick.fill(-1);
  CHashIni ini(32, 128);
  if (ini.Load(TRANSPORT_CONFIG_INI)) {
    TransportDebugLine("Network transport can not read Configuration settings");
    startError = ERR_TRANSPORT_NOCONFIG;
    return;
  }
  // The tick sizes and the log are this transport's; the rest is kept.
  config = g_TransportConfig;
  config.minTickSize = TVXTransportConfig{}.minTickSize;
  config.maxTickSize = TVXTransportConfig{}.maxTickSize;
  config.log = 0;
  ReadTransportConfig(ini, config);
  // Saves the global's tick sizes and log switch, since the assignment that follows would
  // overwrite them with this transport's. A later transport therefore starts from the defaults for
  // these three, but inherits the other keys when its ini lacks them.
  const TVXTransportConfig own = g_TransportConfig;
  g_TransportConfig = config;
  g_TransportConfig.minTickSize = own.minTickSize;
  g_TransportConfig.maxTickSize = own.maxTickSize;
  g_TransportConfig.log = own.log;

  std::array<CTCPAddr, TRANSPORT_PEER_COUNT> list{};
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (peers[n] == 0) continue;
    const CTCPAddr address(peers[n], config.port);
    const u32 ownAddress = TransportOwnAddress();
    // A known own address must match exactly; without one, any address of this machine counts as
    // local. The first match becomes the local peer, and a second is left out of both the list and
    // remoteMask, so nobody waits for it.
    const bool isLocal = ownAddress ? peers[n] == ownAddress : IsLocalAddress(address);
    if (isLocal) {
      if (localPeer < 0) {
        local = address;
        localPeer = static_cast<i32>(n);
      } else {
        TransportDebugLine("Local address already assigned");
      }
      continue;
    }
    list[n] = address;
    remoteMask = static_cast<u8>(remoteMask | (1u << n));
  }
  if (localPeer < 0) {
    // Nobody would answer for this machine's player: the game cannot start.
    startError = ERR_TRANSPORT_NOSELF;
    return;
  }
  socket = std::make_unique<CVXTransportSocket>(local, TransportOwnAddress() != 0);
  if (TErrorId err = socket->GetLastError()) {
    startError = err;
    socket.reset();
    return;
  }
  if (!CurrentTransportSession().set) {
    // Unsealed datagrams would let anyone who can send from a peer's address
    // speak for it.
    startError = ERR_TRANSPORT_NOSESSION;
    socket.reset();
    return;
  }
  socket->SetSession(CurrentTransportSession());
  socket->SetPeers(list.data(), remoteMask);
  socket->SetPacketLog(MakePacketLog(&ini, local.GetIP()));
  // The run's reports are named after this machine.
  AppendRunLogName(DottedText(local.GetIP()).c_str());
  logStemPart = "-" + DottedText(local.GetIP());
  if (config.log) (void)OpenTransportLog();
  stopped = false;
}

// The timer has to go first: a queued message names only the static callback, which would
// otherwise reach whatever g_Transport holds when it falls due.
CVXTransport::~CVXTransport() {
  CancelNackTimer();
  if (socket) TransportClose();
}

// Milliseconds on a 32-bit clock that wraps, so times are compared by their difference. Without a
// clock it is constantly 0 and no wait ever runs out.
u32 CVXTransport::Now() const { return game.osClock ? game.osClock() : 0; }

i32 CVXTransport::LogTime() const { return static_cast<i32>(Now() - g_TransportStartTime); }

// Does not check the range of peer. OnNack tests its indexes before calling this.
u32 CVXTransport::PeerIP(u32 peer) const {
  if (static_cast<i32>(peer) == localPeer) return local.GetIP();
  return socket ? socket->GetPeer(peer).GetIP() : 0;
}

std::string CVXTransport::AddressText(u32 peer) const { return DottedText(PeerIP(peer)); }

void CVXTransport::Print(const std::string& text) const { g_NotificationParts->PrintConsole(text); }

// Without a translation table the key itself is the text, and only the first "%s1" and the first
// "%d2" in it are filled in.
std::string CVXTransport::Translate(const char* key, const std::string& name, i32 number) const {
  char buffer[TRANSPORT_TEXT_BUFFER];
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(buffer, sizeof buffer, key, name.c_str(), number);
  std::string text = key;
  if (size_t at = text.find("%s1"); at != std::string::npos) text.replace(at, 3, name);
  if (size_t at = text.find("%d2"); at != std::string::npos) text.replace(at, 3, std::to_string(number));
  return text;
}

// The socket knows remote peers only, so the local player's bit is added here.
u8 CVXTransport::ActivePlayerMask() const {
  u8 mask = ConnectedPeerMask();
  if (localPeer >= 0) mask = static_cast<u8>(mask | (1u << localPeer));
  return mask;
}

// The local peer cannot be dropped. Dropping does not advance by itself: if the tick waited only
// for this peer, OnNackTimer or the next record to arrive finds it complete and goes on.
void CVXTransport::ClearActivePlayer(i32 player) {
  if (!socket || player < 0 || player >= static_cast<i32>(TRANSPORT_PEER_COUNT) || player == localPeer) return;
  socket->DropPeer(static_cast<u32>(player));
}

// The packets are released only after all of them were processed, since ProcessDatagram works on
// views into them. If processing closed the transport, the socket is gone and there is nothing
// left to release.
void CVXTransport::TransportPoll() {
  NetPoll();
  if (stopped || !socket) return;
  std::vector<u32> indexes;
  socket->CollectReceived(indexes);
  for (u32 index : indexes) {
    if (const TVXPacket* packet = socket->GetReceived(index)) ProcessDatagram(*packet);
    // An advance may have stopped or closed the transport.
    if (!socket) return;
  }
  for (u32 index : indexes) socket->FreeReceived(index);
  // Stands in for the message queue when there is none. The flag is cleared before the event
  // because OnNackTimer may set it again; clearing it afterwards would lose the new timer.
  if (!messages && nackTimerSet && !TransportLater(nackDue, Now())) {
    nackTimerSet = false;
    ProcessPacket(TRANSPORT_EVENT_NACK_TIMER, -1, -1, -1);
  }
}

// Called repeatedly at the end of a game until it returns true. Leaving at once would strand peers
// that still lack this machine's last record, so the poll goes on answering their requests.
bool CVXTransport::ServeLastTick() {
  TransportPoll();
  if (stopped || !socket) return true;
  const u32 now = Now();
  const i32 tick = static_cast<i32>(current.tick);
  if (!lastTick.serving) {
    lastTick = TLastTickWait{};
    lastTick.serving = true;
    lastTick.since = lastTick.nackAt = now;
    TransportLog("%10d - LAST TICK - tick %d - serving the peers\n", LogTime(), tick);
  }
  if (TickComplete(current.tick)) {
    if (!lastTick.peersIn) {
      lastTick.peersIn = true;
      lastTick.peersInAt = now;
      TransportLog("%10d - LAST TICK - tick %d - every peer is there\n", LogTime(), tick);
    }
    // With all records in, this machine stays for the grace time, because a peer may still ask for
    // a record that got lost on its way there.
    return now - lastTick.peersInAt >= TRANSPORT_LAST_TICK_GRACE_MS;
  }
  if (now - lastTick.since >= config.quitSubsequentMs) {
    TransportLog("%10d - LAST TICK - tick %d - leaving without every peer\n", LogTime(), tick);
    return true;
  }
  // nackAt starts at the time of the first call, so the first request goes out after minNackTime
  // and not at once. Each asks all active peers, as any of them may hold the missing record.
  if (now - lastTick.nackAt >= config.minNackTime) {
    lastTick.nackAt = now;
    (void)SendNacks(current.tick, true);
  }
  return false;
}

// Only the DATA route reaches the slots; stop and nack datagrams become events directly.
void CVXTransport::ProcessDatagram(const TVXPacket& packet) {
  const i32 sender = socket->FindPeer(packet.source);
  const u32 now = Now();
  if (current.tick < config.debugDumpTick) {
    const CTCPAddr from(packet.source);
    DumpDatagramToDebugLog(from.GetIP(), from.GetPort(), packet.data.data(), packet.length);
  }
  const TVXDatagramRoute route = RouteDatagram(packet, sender, current.tick);
  switch (route.route) {
    case ETransportRoute::DROP:
      return;
    case ETransportRoute::STOP:
      ProcessPacket(TRANSPORT_EVENT_STOP, static_cast<i32>(route.tag), sender, -1);
      return;
    case ETransportRoute::NACK:
      ProcessPacket(TRANSPORT_EVENT_NACK, static_cast<i32>(route.tag), sender, route.nack);
      return;
    case ETransportRoute::DATA:
      break;
  }
  if (static_cast<i32>(route.peer) == localPeer) {
    // Only this machine makes its own record: one from elsewhere would go
    // out to everyone as this machine's.
    TransportLog("%10d - OWN RECORD REFUSED - tick %d - %s\n", LogTime(), static_cast<i32>(route.tag),
                 DottedText(CTCPAddr(packet.source).GetIP()).c_str());
    return;
  }
  TVXPeerTickSlot& slot = slots.Slot(route.tag, route.peer);
  if (route.tag == current.tick) {
    // The arrival time feeds the lateness from which Advance sizes the next tick, so only records
    // of the current tick set it.
    if (!route.answer) {
      slot.arrival = now;
    } else {
      // A record sent again arrived late through no fault of its sender.
      const u32 adjusted = current.advanceTime + previous.latestArrival - previous.advanceTime;
      // The substitute time assumes the record was as late as the latest one of the tick before.
      // With the last advance at 9000 and its latest arrival at 9030, a record answered in a tick
      // begun at 10000 counts as 10030, however late it really came. An arrival that is already
      // later stays.
      if (TransportLater(adjusted, slot.arrival)) slot.arrival = adjusted;
    }
  }
  (void)AddFragment(slot, packet.view);
  // Sent after each fragment, complete or not. OnData decides whether the tick can end.
  ProcessPacket(TRANSPORT_EVENT_DATA, static_cast<i32>(route.tag), static_cast<i32>(route.peer), -1);
}

// The common entry for datagrams, the timer and the tick clock, so that nothing is handled once
// the transport has stopped. Arguments an event has no use for are -1.
void CVXTransport::ProcessPacket(i32 kind, i32 tick, i32 peer, i32 value) {
  if (stopped) return;
  switch (kind) {
    case TRANSPORT_EVENT_DATA:
      (void)OnData(static_cast<u32>(tick), peer);
      break;
    case TRANSPORT_EVENT_NACK:
      (void)OnNack(static_cast<u32>(tick), peer, value);
      break;
    case TRANSPORT_EVENT_STOP:
      (void)OnStop();
      break;
    case TRANSPORT_EVENT_TICK_DUE:
      (void)OnTickDue();
      break;
    case TRANSPORT_EVENT_NACK_TIMER:
      (void)OnNackTimer();
      break;
    default:
      break;
  }
}

// Looks at active remote peers only. With none left a tick is complete at once, which is how play
// goes on after the last peer was dropped.
bool CVXTransport::TickComplete(u32 tick) const {
  const u8 active = socket ? socket->GetActiveMask() : 0;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if ((active & (1u << n)) && !slots.Slot(tick, n).IsComplete()) return false;
  }
  return true;
}

// The tick given is only logged; the test is on the current one. Records that come before the tick
// is due just wait in their slots, because advancePending is still 0 and OnTickDue will find them.
TErrorId CVXTransport::OnData(u32 tick, i32 peer) {
  // After a split (peer -1) no peer sent anything: no address.
  TransportLogDataReceived(LogTime(), static_cast<i32>(tick), peer >= 0 ? PeerIP(static_cast<u32>(peer)) : 0);
  if (advancePending && TickComplete(current.tick)) return Advance();
  return nullptr;
}

// Answers for the current tick and the one before, whose slots Advance keeps. A peer one tick
// behind can thus still catch up.
TErrorId CVXTransport::OnNack(u32 tick, i32 sender, i32 about) {
  if (tick != current.tick && !(current.tick != 0 && tick == current.tick - 1)) return nullptr;
  // A request that names no peer is for this machine's own record. A named one may be another
  // peer's, which is passed on from the copy held here.
  if (about == -1) about = localPeer;
  const i32 count = static_cast<i32>(TRANSPORT_PEER_COUNT);
  if (about < 0 || about >= count || sender < 0 || sender >= count) return nullptr;
  const u32 from = PeerIP(static_cast<u32>(sender));
  const u32 regarding = PeerIP(static_cast<u32>(about));
  TransportLogNackReceived(LogTime(), static_cast<i32>(tick), from, sender, regarding, about);
  const TVXPeerTickSlot& slot = slots.Slot(tick, static_cast<u32>(about));
  if (!slot.IsComplete()) return nullptr;
  TransportLogResend(LogTime(), static_cast<i32>(tick), from, regarding);
  // Marks the datagram as an answer about that peer, so that the receiver files the record under
  // it and not under this machine, and corrects its arrival time.
  const u8 answer = static_cast<u8>(about);
  TVXPacketView view;
  view.answer = &answer;
  view.data = slot.record.data();
  view.dataLength = static_cast<u32>(slot.record.size());
  return socket->BuildPacket(static_cast<u8>(1u << sender), tick, view);
}

// Passes the stop on to each active peer before asking the game to abort. The abort is requested
// even if the send failed.
TErrorId CVXTransport::OnStop() {
  TErrorId err = nullptr;
  if (const u8 active = socket->GetActiveMask()) {
    const u8 zeros[TRANSPORT_STOP_BYTES] = {};
    TVXPacketView view;
    view.data = zeros;
    view.dataLength = TRANSPORT_STOP_BYTES;
    view.stop = 1;
    err = socket->BuildPacket(active, current.tick, view);
  }
  g_GameRequests.abortGame = 1;
  return err;
}

// Called when the game has used up the current tick. While a wait is already running it does
// nothing, so repeated calls do not restart the timeout.
TErrorId CVXTransport::OnTickDue() {
  if (advancePending) return nullptr;
  // Tick 0 has no records to wait for.
  if (current.tick == 0) return Advance();
  const u32 now = Now();
  // BuildLocalTickData later compares this time with the planned end of the tick to tell the peers
  // how far this machine ran behind.
  current.readyTime = now;
  if (TickComplete(current.tick)) return Advance();
  // The first requests go at once, each to the owner of the missing record. The timer then repeats
  // them after half of length and delay: with 200 and 40 that is 120 ms.
  TErrorId err = SendNacks(current.tick, false);
  nackPasses = 0;
  waitStart = now;
  ScheduleNackTimer(now + (current.tickLength + current.delay) * TRANSPORT_FIRST_NACK_PERCENT / 100);
  advancePending = 1;
  return err;
}

// Wait after the given pass, as a percentage of length plus delay: with 200 and 40, a factor of
// 100 gives 240 ms. Passes beyond the table use 100, and minNackTime is the lower bound.
u32 CVXTransport::NackWait(u32 pass) const {
  const u32 count = sizeof(TRANSPORT_NACK_FACTORS) / sizeof(TRANSPORT_NACK_FACTORS[0]);
  const u32 factor = pass < count ? TRANSPORT_NACK_FACTORS[pass] : 100;
  const u32 wait = (current.tickLength + current.delay) * factor / 100;
  return wait < config.minNackTime ? config.minNackTime : wait;
}

TErrorId CVXTransport::OnNackTimer() {
  const u32 now = Now();
  // A peer that left meanwhile (a quit) may have completed the tick.
  if (advancePending && TickComplete(current.tick)) return Advance();
  // Ticks 0 to 5 use the initial limit, later ones the subsequent one. The time counts from
  // waitStart, not from the last request.
  const u32 quit = current.tick < 6 ? config.quitInitialMs : config.quitSubsequentMs;
  if (now - waitStart >= quit) {
    TransportDebugLine("\r\n ");
    TransportDebugLine("------ Attempt to split the network ------");
    // Drops whoever is still missing, which completes the tick, and advances from there. No new
    // timer is needed.
    NetworkSplit(current.tick);
    return nullptr;
  }
  const u32 pass = nackPasses;
  const u32 wait = NackWait(pass);
  // Passes 0 to 2 ask the owner only. From pass 3 on all active peers are asked, since one of them
  // may have received the record before its owner fell silent.
  TErrorId err = SendNacks(current.tick, pass > 2);
  CancelNackTimer();
  ScheduleNackTimer(now + wait);
  // Raised after sending, because NackWaitNotice adds up the waits of the passes already behind.
  ++nackPasses;
  return err;
}

TErrorId CVXTransport::SendNacks(u32 tick, bool askAll) {
  const u8 active = socket ? socket->GetActiveMask() : 0;
  if (!active) return nullptr;
  ++g_TransportNackCounter;
  if (config.printNacks) Print(std::to_string(g_TransportNackCounter));
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (!(active & (1u << n)) || slots.Slot(tick, n).IsComplete()) continue;
    NackWaitNotice(n, tick);
    const u8 about = static_cast<u8>(n);
    TVXPacketView view;
    view.nack = &about;
    // A request that cannot go now goes with the next pass.
    (void)socket->BuildPacket(askAll ? active : static_cast<u8>(1u << n), tick, view);
  }
  return nullptr;
}

// Logs each request but shows the player a line only at chosen times. The seconds are the sum of
// the scheduled waits, not clock time. Changing tick resets what was announced for the peer.
void CVXTransport::NackWaitNotice(u32 peer, u32 tick) {
  if (announcedTick[peer] != static_cast<i64>(tick)) {
    announcedSeconds[peer] = 0;
    announcedTick[peer] = tick;
  }
  TransportLogNackSent(LogTime(), static_cast<i32>(tick), PeerIP(peer));
  u32 waiting = 0;
  for (u32 pass = 0; pass < nackPasses; ++pass) waiting += NackWait(pass);
  const u32 seconds = waiting / 1000;
  // Shown at 3, 6 and 11 seconds, then at multiples of 5: a sum of 15200 ms gives 15 and is shown,
  // 16400 gives 16 and is not. The check against announcedSeconds keeps several passes within one
  // second from repeating the line.
  const bool notable =
      seconds == 3 || seconds == 6 || seconds == 11 || (waiting > TRANSPORT_WAIT_NOTICE_LONG && seconds % 5 == 0);
  if (!notable || seconds == announcedSeconds[peer]) return;
  announcedSeconds[peer] = seconds;
  const CVXPlayer* player = game.GetPlayer(peer);
  Print(Translate("Waiting for player %s1 (%d2)", player ? player->playername : std::string(),
                  static_cast<i32>(seconds)));
}

// Without a queue only the flag and the time are set, and TransportPoll watches them. With one, a
// message to the static callback does the work.
void CVXTransport::ScheduleNackTimer(u32 due) {
  nackTimerSet = true;
  nackDue = due;
  if (!messages) return;
  TMessage message{};
  message.receiverKind = RECEIVER_FUNCTION;
  message.receiver = reinterpret_cast<std::uintptr_t>(&CVXTransport::NackTimerCallback);
  message.id = TRANSPORT_NACK_TIMER_ID;
  message.param1 = 2;
  message.param2 = 0;
  message.postTime = Now();
  message.dueTime = due;
  message.serial = g_TransportTimerSerial++;
  // Post returns an error when the message was not queued, so no timer is running then.
  if (messages->Post(message)) nackTimerSet = false;
}

// Removes messages by the callback's address, hence all that are pending for it and not just the
// latest.
void CVXTransport::CancelNackTimer() {
  nackTimerSet = false;
  if (messages) (void)messages->CancelForObject(reinterpret_cast<std::uintptr_t>(&CVXTransport::NackTimerCallback));
}

// Runs from the message queue without an object, so it goes to the current g_Transport and does
// nothing when there is none.
i32 CVXTransport::NackTimerCallback(TMessage* message) {
  if (message && message->id == TRANSPORT_NACK_TIMER_ID && message->param1 == 2 && g_Transport) {
    g_Transport->ProcessPacket(TRANSPORT_EVENT_NACK_TIMER, -1, -1, -1);
  }
  return 0;
}

// Lays out hash, lateness, flags and delay, low byte first, then the commands and a checksum over
// everything before it. A hash of 0x11223344 starts the record as 44 33 22 11. ReadTickRecord
// reads the fields in the same order, so both must change together. Too many command bytes are
// refused before record is touched.
TErrorId WriteTickRecord(const TVXTickRecordFields& fields, const std::vector<u8>& commandBytes,
                         std::vector<u8>& record) {
  if (TRANSPORT_RECORD_FIELDS + commandBytes.size() > TRANSPORT_RECORD_BODY_MAX) return ERR_BADPARAMS;
  record.assign(TRANSPORT_RECORD_FIELDS, 0);
  record[0] = static_cast<u8>(fields.hash);
  record[1] = static_cast<u8>(fields.hash >> 8);
  record[2] = static_cast<u8>(fields.hash >> 16);
  record[3] = static_cast<u8>(fields.hash >> 24);
  record[4] = static_cast<u8>(fields.lateness);
  record[5] = static_cast<u8>(fields.lateness >> 8);
  record[6] = fields.flags;
  record[7] = static_cast<u8>(fields.delay);
  record[8] = static_cast<u8>(fields.delay >> 8);
  record.insert(record.end(), commandBytes.begin(), commandBytes.end());
  const u16 sum = TransportChecksum(record.data(), static_cast<u32>(record.size()));
  record.push_back(static_cast<u8>(sum));
  record.push_back(static_cast<u8>(sum >> 8));
  return nullptr;
}

// Reports through flags and not by failing: commands read before a bad one stay in the list. The
// caller has to check fieldsRead before it uses the fields.
TVXTickRecordRead ReadTickRecord(const std::vector<u8>& record, i32 sender, TVXTickRecordFields& fields,
                                 std::vector<TCmdPtr>& commands) {
  TVXTickRecordRead result;
  if (record.size() < 2) return result;
  // The checksum is not the commands': the reader stops before it.
  std::vector<u8> bytes(record.begin(), record.end() - 2);
  const u32 end = static_cast<u32>(bytes.size());
  CBufFile file(bytes.data(), end);
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    load.PersistUInt(fields.hash, "hash");
    load.PersistUShort(fields.lateness, "lateness");
    load.PersistUChar(fields.flags, "flags");
    load.PersistUShort(fields.delay, "delay");
  } catch (const CVXPersistException&) {
    return result;
  }
  result.fieldsRead = true;
  while (file.GetPosition() < end) {
    TCmdPtr command;
    TErrorId err = g_CmdRegistry ? nullptr : ERR_NOTFOUND;
    try {
      if (!err) err = g_CmdRegistry->PersistCmd(load, command);
    } catch (const CVXPersistException& e) {
      err = e.error;
    }
    if (err || !command) {
      // Where the next command starts cannot be known: the record ends here.
      result.badCommand = true;
      break;
    }
    // The foreign command is read in full before it is discarded, as that is what moves the file
    // on to the next one.
    if (command->player != sender) {
      // A machine speaks for its own player only.
      ++result.foreign;
      continue;
    }
    commands.push_back(std::move(command));
  }
  return result;
}

// Puts a peer's commands into the pump and its fields into the tick's figures. Advance calls it
// once per complete record, in peer order. Records too short to hold the fields are cleared and
// count as not read.
bool CVXTransport::ReadPeerRecord(u32 peer, TVXTickRecordFields& fields) {
  TVXPeerTickSlot& slot = slots.Slot(current.tick, peer);
  if (slot.record.size() < TRANSPORT_RECORD_LEAST) {
    slot.Clear();
    return false;
  }
  std::vector<TCmdPtr> commands;
  const TVXTickRecordRead read = ReadTickRecord(slot.record, static_cast<i32>(peer), fields, commands);
  const u32 address = PeerIP(peer);
  const i32 tick = static_cast<i32>(current.tick);
  // Kept in the slot because the pause bit is acted on only at the next Advance.
  slot.flags = fields.flags;
  if (read.fieldsRead) {
    // Takes off the delay the sender reported for itself, leaving what the network caused: an
    // arrival at 5130 with a delay of 50 counts as 5080.
    const u32 adjusted = slot.arrival - fields.delay;
    if (TransportLater(adjusted, current.latestArrival)) current.latestArrival = adjusted;
    TransportLogPeerDelay(LogTime(), tick, address, fields.delay);
  }
  for (TCmdPtr& command : commands) (void)pump.AppendNetCmd(std::move(command));
  if (read.foreign) {
    TransportLog("%10d - FOREIGN COMMANDS DROPPED - tick %d - %s (%u)\n", LogTime(), tick, AddressText(peer).c_str(),
                 read.foreign);
  }
  if (!read.fieldsRead || read.badCommand) TransportLogBadCommand(LogTime(), tick, address);
  return read.fieldsRead;
}

// Must run after Advance has moved on to the new tick, since it reads the hash and lateness from
// current and the timing from previous. A record that already exists is kept, so an answer to a
// request repeats the same bytes.
void CVXTransport::BuildLocalTickData() {
  if (localPeer < 0) return;
  TVXPeerTickSlot& slot = slots.Slot(current.tick, static_cast<u32>(localPeer));
  if (slot.IsComplete()) return;
  TVXTickRecordFields fields;
  fields.hash = current.hash;
  fields.lateness = static_cast<u16>(current.lateness > 0xFFFF ? 0xFFFF : current.lateness);
  fields.flags = current.pauseToggle ? 1 : 0;
  if (current.tick >= TRANSPORT_STARTUP_TICKS) {
    // How much longer the last tick took than planned: ready 260 ms after its start, with length
    // 200 and delay 40, gives 20. Zero or less stays 0, and the value is capped to fit 16 bits.
    const i32 late = static_cast<i32>((previous.readyTime - previous.advanceTime) -
                                      (previous.tickLength + previous.delay));
    if (late > 0) fields.delay = static_cast<u16>(late > 0xFFFF ? 0xFFFF : late);
  }
  const std::vector<u8> commandBytes = LocalCommandBytes();
  std::vector<u8> record;
  // Falls back to a record without commands, because the peers cannot end the tick without one.
  if (WriteTickRecord(fields, commandBytes, record)) (void)WriteTickRecord(fields, {}, record);
  slot.Clear();
  // With total equal to the stored size the slot counts as complete, so OnNack can answer from it.
  slot.total = static_cast<u32>(record.size());
  slot.record = std::move(record);
}

// Writes as many queued commands, in order, as one record can hold. Those written stay in the
// queue for the pump to run in this tick; the rest move to heldCommands, because running them here
// while the peers do not have them would make the games differ.
std::vector<u8> CVXTransport::LocalCommandBytes() {
  std::vector<u8> bytes;
  const CVXPlayer* player = game.GetLocalPlayer();
  if (!player || player->ID < 0 || player->ID >= CMD_PLAYER_COUNT) return bytes;
  TCmdList& queued = pump.local.lists[static_cast<u32>(player->ID)];
  CStoreFile file;
  CVXPersistStreamSave save;
  save.Attach(&file);
  constexpr u32 ROOM = TRANSPORT_RECORD_BODY_MAX - TRANSPORT_RECORD_FIELDS;
  // The bytes of the commands before the one being written.
  u32 fitted = 0;
  size_t count = 0;
  bool unwritable = false;
  for (; count < queued.size(); ++count) {
    TErrorId err = g_CmdRegistry ? nullptr : ERR_NOTFOUND;
    try {
      if (!err) err = g_CmdRegistry->PersistCmd(save, queued[count]);
    } catch (const CVXPersistException& e) {
      err = e.error;
    }
    if (err) {
      unwritable = true;
      break;
    }
    // With room for 100 bytes and three commands of 40, the third brings the size to 120: fitted
    // stays 80, count stays 2 and the third waits. A first command that is too large on its own
    // would block the queue for good, so it is dropped.
    if (file.GetSize() > ROOM) {
      // One that no record can hold never goes.
      unwritable = count == 0;
      break;
    }
    fitted = file.GetSize();
  }
  bytes.resize(fitted);
  if (fitted && (file.Seek(0, SEEK_FROM_START) || file.Read(bytes.data(), fitted, nullptr))) {
    // Nothing of it can be sent: all of it waits.
    bytes.clear();
    count = 0;
    unwritable = false;
  }
  if (count == queued.size()) return bytes;
  const i32 tick = static_cast<i32>(current.tick);
  if (unwritable) {
    TransportLog("%10d - COMMAND NOT WRITTEN - tick %d\n", LogTime(), tick);
    // Only the command at count goes. Those behind it move up to that index and are held for the
    // next record.
    queued.erase(queued.begin() + static_cast<std::ptrdiff_t>(count));
  } else {
    TransportLog("%10d - COMMANDS DO NOT FIT - tick %d - %u wait\n", LogTime(), tick,
                 static_cast<u32>(queued.size() - count));
  }
  heldCommands.assign(std::make_move_iterator(queued.begin() + static_cast<std::ptrdiff_t>(count)),
                      std::make_move_iterator(queued.end()));
  queued.erase(queued.begin() + static_cast<std::ptrdiff_t>(count), queued.end());
  heldPlayer = player->ID;
  return bytes;
}

// Must follow the pump's run, or the held commands would be executed in a tick whose record lacks
// them. They go to the front, so they keep their place before newer ones.
void CVXTransport::RequeueHeldCommands() {
  if (heldPlayer < 0) return;
  TCmdList& queued = pump.local.lists[static_cast<u32>(heldPlayer)];
  queued.insert(queued.begin(), std::make_move_iterator(heldCommands.begin()),
                std::make_move_iterator(heldCommands.end()));
  heldCommands.clear();
  heldPlayer = -1;
}

// Ends the current tick and starts the next. The order matters: peers' commands enter the pump
// first, the hash is taken before any command runs, and the own record is built from the local
// queue before the pump works on it.
TErrorId CVXTransport::Advance() {
  if (stopped) return nullptr;
  const u32 now = Now();
  const u32 tick = current.tick;
  const u32 prior = previous.tick;
  if (tick == 0) g_TransportStartTime = now;
  if (game.gameTime.tickCount != tick) TransportLogWrongTimeAdvance();

  struct TSummary {
    bool read = false;
    u32 hash = 0;
    u32 lateness = 0;
  };
  std::array<TSummary, TRANSPORT_PEER_COUNT> summaries{};
  // The starting point that ReadPeerRecord moves later as it reads the records.
  current.latestArrival = current.advanceTime;
  const u8 active = socket ? socket->GetActiveMask() : 0;
  // Every record from tick 1 on is read: the first ones carry the start's
  // pause switch and the commands given during tick 0.
  if (tick != 0) {
    for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
      if (!(active & (1u << n)) || !slots.Slot(tick, n).IsComplete()) continue;
      TVXTickRecordFields fields;
      summaries[n].read = ReadPeerRecord(n, fields);
      summaries[n].hash = fields.hash;
      summaries[n].lateness = fields.lateness;
    }
  }
  // This hash goes out in the record of the next tick. The one compared further down is
  // current.hash, taken at the advance before.
  game.CollectHashes();
  const u32 hash = g_GameHashes.Combined();

  u32 length = 0;
  u32 lateness = 0;
  u32 delay = 0;
  if (tick < TRANSPORT_STARTUP_TICKS) {
    length = lateness = TRANSPORT_STARTUP_LENGTHS[tick];
  } else {
    // The added 1 keeps a measured lateness above 0, as the loop below skips a 0: a latest arrival
    // 80 ms after the advance gives 81.
    lateness = current.latestArrival - current.advanceTime + 1;
    // The own lateness as the peers read it from the record, so that every
    // machine takes the same largest one.
    const u32 own = current.lateness > 0xFFFF ? 0xFFFF : current.lateness;
    u32 least = own;
    u32 most = own;
    for (const TSummary& s : summaries) {
      if (!s.read || s.lateness == 0) continue;
      if (s.lateness < least) least = s.lateness;
      if (s.lateness > most) most = s.lateness;
    }
    // Blends the old length with a share of the largest lateness, using values all machines know,
    // so that they agree on the result. With lambdaPercent 20, tickPercent 120, length 200 and a
    // largest lateness of 150: (80 * 200 + 180 * 20) / 100 = 196.
    length = ((100 - config.lambdaPercent) * current.tickLength + (config.tickPercent * most / 100) * config.lambdaPercent) / 100;
    if (length < config.minTickSize) length = config.minTickSize;
    if (length > config.maxTickSize) length = config.maxTickSize;
    delay = (config.lambdaDelayPercent * ((own - own / 5 - least) * config.delayPercent / 100) +
             (100 - config.lambdaDelayPercent) * current.delay) /
            100;
    if (delay > length / 2) delay = length / 2;
  }

  // Uses the flags of the tick before, read at the last Advance. By now that record has reached
  // everyone, its sender included, so all machines switch at the same tick.
  u8 pauseMask = 0;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if ((active & (1u << n)) && (slots.Slot(prior, n).flags & 1)) pauseMask = static_cast<u8>(pauseMask | (1u << n));
  }
  // Taken out before previous is overwritten below. It belongs to the same tick as the peers'
  // flags in pauseMask.
  const u32 ownToggle = previous.pauseToggle;
  const u32 ownAnnounce = previous.pauseAnnounce;
  const u32 localHash = current.hash;

  previous = current;
  current = TVXTransportTick{};
  current.tick = tick + 1;
  current.hash = hash;
  current.lateness = lateness;
  current.tickLength = length;
  current.delay = delay;
  current.advanceTime = current.readyTime = current.latestArrival = now;
  // The request moves into exactly one tick and is then cleared, so one key press is sent once.
  current.pauseToggle = static_cast<u32>(pauseRequest);
  current.pauseAnnounce = pauseAnnounce;
  pauseRequest = 0;

  TransportLogAdvance(LogTime(), static_cast<i32>(current.tick), static_cast<i32>(length), static_cast<i32>(lateness),
                     static_cast<i32>(delay));

  TErrorId sendError = nullptr;
  // With no active peer there is no record to build, and the whole local queue goes to the pump.
  if (active) {
    BuildLocalTickData();
    const TVXPeerTickSlot& own = slots.Slot(current.tick, static_cast<u32>(localPeer));
    TVXPacketView view;
    view.data = own.record.data();
    view.dataLength = static_cast<u32>(own.record.size());
    // A send that failed goes again on the peer's request: the tick runs.
    sendError = socket->BuildPacket(active, current.tick, view);
    if (sendError) {
      TransportLog("%10d - SEND FAILED - tick %d - %s\n", LogTime(), static_cast<i32>(current.tick), sendError);
    }
  }

  // A machine whose own player's game ended runs on with the others: its
  // words must go on changing as theirs do.
  if (game.IsPaused()) {
    pump.FlushLocalCmds();
  } else {
    pump.Tick();
  }
  RequeueHeldCommands();
  if (ownToggle || pauseMask) {
    (void)game.SetPaused(game.IsPaused() ? 0 : 1);
    // The mask alone decides between one switch and none: two players pressing in the same tick
    // still switch once. The player's own switch is announced only when that was asked for.
    if ((pauseMask && !ownToggle) || ownAnnounce) ApplyPauseToggle(pauseMask);
  }
  game.gameTime.StartTick(length, delay);

  // Compares hashes sent in records of this tick, which describe the state at the advance from
  // prior. The first difference is reported and ends the check; compared counts ticks in which at
  // least one peer was checked and all agreed.
  if (DesyncReportDue(prior)) {
    bool any = false;
    for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
      if (!(active & (1u << n)) || !summaries[n].read) continue;
      any = true;
      if (summaries[n].hash == localHash) continue;
      desyncTick = prior;
      (void)ReportDesync(prior, localHash, summaries[n].hash, &game);
      return sendError;
    }
    if (any) ++compared;
  }
  // Possible only now that the pause flags in these slots have been used. The slots of the tick
  // just ended stay for OnNack.
  slots.ClearTick(prior);
  nackPasses = 0;
  CancelNackTimer();
  // Lets the next OnTickDue start over. Until then arriving records do not advance the game.
  advancePending = 0;
  return sendError;
}

// Called after SetPaused, so IsPaused gives the new state the text has to name. Without a mask, or
// outside a multiplayer game, one general line replaces the lines by player.
void CVXTransport::ApplyPauseToggle(u8 mask) {
  if (mask == 0 || !dynamic_cast<CVXGameMultiplayer*>(&game)) {
    const char* text = g_GameTranslationTable ? g_GameTranslationTable->Translate("Pause toggled") : "Pause toggled";
    Print(text);
    return;
  }
  const bool paused = game.IsPaused() != 0;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (!(mask & (1u << n))) continue;
    const CVXPlayer* player = game.GetPlayer(n);
    Print(Translate(paused ? "%s1 paused the game" : "%s1 unpaused the game",
                    player ? player->playername : std::string()));
  }
}

// Drops each active peer whose record for the tick is incomplete, including one with only part of
// its fragments in. Peers whose record is here stay connected.
void CVXTransport::NetworkSplit(u32 tick) {
  if (!socket) return;
  u8 forget = 0;
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    if (!(socket->GetActiveMask() & (1u << n))) continue;
    TVXPeerTickSlot& slot = slots.Slot(tick, n);
    if (slot.IsComplete()) continue;
    slot.Clear();
    socket->DropPeer(n);
    const CVXPlayer* player = game.GetPlayer(n);
    // Players the computer already runs need no command, as nothing changes for them.
    const bool computer = (handedOver & (1u << n)) || g_BuildingSpellGame->AIRunsPlayer(static_cast<i32>(n));
    if (player && player->status == PLAYER_STATUS_PLAYING && !computer) forget = static_cast<u8>(forget | (1u << n));
  }
  if (forget) {
    // Goes ahead of the other network commands so that it is the first to be carried out in the
    // coming tick.
    auto split = std::make_unique<CVXNetworkSplit>();
    split->Init(0);
    split->forgetMask = forget;
    (void)pump.InsertNetCmdFront(std::move(split));
  }
  // Peer -1 marks that no datagram caused this. It ends the waiting tick now that nobody in it is
  // missing.
  ProcessPacket(TRANSPORT_EVENT_DATA, static_cast<i32>(tick), -1, -1);
}

// Hands players whose peer is gone to the computer. The handedOver bit makes it happen once per
// player, however often this is called.
void CVXTransport::TransportPlayerDropped() {
  if (!socket) return;
  bool any = false;
  const u8 active = socket->GetActiveMask();
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    const u32 bit = 1u << n;
    // remoteMask still has the bits of dropped peers, which tells a player who left from a seat
    // that was empty from the start.
    if (static_cast<i32>(n) == localPeer || (active & bit) || !(remoteMask & bit) || (handedOver & bit)) continue;
    CVXPlayer* player = game.GetPlayer(n);
    if (!player || player->status != PLAYER_STATUS_PLAYING || g_BuildingSpellGame->AIRunsPlayer(static_cast<i32>(n))) {
      continue;
    }
    // Must come before the next line, which replaces the name with that of a computer player.
    Print(Translate("Player %s1 dropped\n", player->playername));
    player->playername = g_GameTranslationTable ? g_GameTranslationTable->Translate("(AI)") : "(AI)";
    handedOver = static_cast<u8>(handedOver | bit);
    g_BuildingSpellGame->AITakeOverPlayer(static_cast<i32>(n), nullptr, 0);
    any = true;
  }
  if (any) g_WorldObjects->PlaySoundFile(DROPPED_SOUND, DROPPED_PRIORITY, DROPPED_CHANNEL, {-1, -1}, 0, DROPPED_VOLUME);
}

// May be called more than once: without a socket only the timer is cancelled. The log is closed
// after its last line was written.
void CVXTransport::TransportClose() {
  CancelNackTimer();
  if (!socket) return;
  const u32 elapsed = Now() - g_TransportStartTime;
  // Requests per second: 12 passes in 60000 ms give 0.2. A time of 0 is reported as 0 to avoid the
  // division.
  TransportLogClose(g_TransportNackCounter,
                    elapsed ? static_cast<double>(g_TransportNackCounter) * 1000.0 / elapsed : 0.0);
  socket.reset();
  CloseTransportLog();
  for (u32 tick = 0; tick < 3; ++tick) slots.ClearTick(tick);
  stopped = true;
}

// Returns an object even if its start failed. The reason is then in startError.
std::unique_ptr<IVXTransport> CVXTransportFactory::CreateTransport(const TPeerAddresses& peers, CVXCmdPump& pump,
                                                                   CVXBasicGame& game, CMessageHeap* queue) {
  return std::make_unique<CVXTransport>(peers, pump, game, queue);
}
