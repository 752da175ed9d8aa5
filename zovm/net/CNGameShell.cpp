/*
 * Keeps the lobby table of one game in step between a host and its joiners, over one stream per
 * joiner and a datagram socket for searches and round-trip times. On the host an accepted
 * connection waits in pending until its proof holds, then gets a slot, and HostHandle applies and
 * relays what the player sends; a joiner mirrors the table in JoinerHandle. Stream data runs in a
 * cycle: receive a header, check it, receive its data, handle it, post the next header. Messages
 * stay in outgoing until their sends finish; once gameStarted or closing is set, OnEvent handles
 * only those completions.
 */
#include "zovm/net/CNGameShell.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zovm/base/LittleEndian.h"
#include "zovm/base/LocalClock.h"
#include "zovm/net/NetErrors.h"
#include "zovm/net/TransportSeal.h"
#include "zovm/os/Clock.h"

namespace {

// Handler values of the shell's gates.
constexpr u32 GATE_PLAYER = 0;
constexpr u32 GATE_DATAGRAM = 1;
constexpr u32 GATE_STREAM = 2;
constexpr u32 GATE_PENDING = 3;

// Timer ids.
constexpr u32 TIMER_STATUS = 0x10101;
constexpr u32 TIMER_PENDING = 0x10102;
// How often connections that have not joined yet are checked.
constexpr u32 PENDING_CHECK_MS = 500;

constexpr u32 DATAGRAM_EVENTS = 0x3b;
constexpr u32 CONNECTION_EVENTS = NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE | NET_MASK_ASYNC_SEND;
// A status datagram: header and 32-bit send time.
constexpr u32 STATUS_SIZE = NET_LOBBY_HEADER_SIZE + 4;
// Status send times kept per player while their echoes are awaited.
constexpr size_t STATUS_TIMES_KEPT = 8;
// Datagrams read per readable event, so one sender cannot hold a poll.
constexpr u32 DATAGRAMS_PER_EVENT = 16;

// The largest data a message of this type may carry on the lobby stream; the
// record and description types must match their exact size (checked when
// handled). -1: the type is not known.
i64 MaxLobbyData(u32 type, u8 playerExtra) {
  // OnHeader compares the announced length with this limit before it sizes a buffer, so a header
  // cannot ask for more memory than its type needs. A limit of 0 means the type must come without
  // data.
  switch (type) {
    case NET_LOBBY_START:
      return TTransportSession::WIRE_SIZE;
    case NET_LOBBY_KICK:
    case NET_LOBBY_EMPTY_SLOT:
    case NET_LOBBY_GET_PLAYERS:
    case NET_LOBBY_GET_GAME:
    case NET_LOBBY_RESERVED_SLOT:
      return 0;
    case NET_LOBBY_CHAT:
      return NET_LOBBY_CHAT_MAX;
    case NET_LOBBY_PLAYER:
      return TNPlayerRecord::WireSize(playerExtra);
    case NET_LOBBY_GAME:
      return NET_LOBBY_GAME_MAX_SIZE;
    case NET_LOBBY_JOIN:
      return NET_LOBBY_PROOF_SIZE;
    default:
      return -1;
  }
}

// A chat message's text, terminated where its last byte stands whatever that byte held.
std::string ChatText(const std::vector<u8>& data) {
  // Needs at least one byte: on empty data size() - 1 would wrap round to a huge length, so the
  // callers return first. Six bytes holding "hello" and a zero give five characters.
  return std::string(reinterpret_cast<const char*>(data.data()), data.size() - 1);
}

// A connection ends with its close, or with an error other than a failed
// or retried operation.
bool EndsConnection(const TNetEvent& event) {
  if (event.code == NET_EVENT_CLOSE) return true;
  if (event.code != NET_EVENT_ERROR) return false;
  const TErrorId category = NetErrorCategory(event.error);
  return category != ERR_NET_OPFAILED && category != ERR_NET_RETRY;
}

}  // namespace

CNGameShell::CNGameShell(TNGameShellNotify ownerCallback, u32 gameId, const char* gameName, const char* hostName,
                         std::unique_ptr<CNetGate> datagram, std::unique_ptr<CNetGate> stream, u8 playerExtraSize,
                         u8 gameExtraSize, const u8* gameExtra, u16 maxPlayers, const char* gamePassword)
    : owner(ownerCallback), isHost(true), acceptingJoins(true) {
  // The host's own entry needs a slot, so a maximum of 0 becomes 1.
  const u16 slots = std::clamp<u16>(maxPlayers, 1, NET_LOBBY_MAX_PLAYERS);
  game.SetName(gameName);
  game.maxPlayers = slots;
  game.curPlayers = 1;
  game.gameId = gameId;
  game.playerExtraSize = playerExtraSize;
  // Without extra data the size drops to 0 as well, so the description does not announce bytes
  // that were not given.
  game.gameExtraSize = gameExtra ? gameExtraSize : 0;
  if (gameExtra) std::memcpy(game.gameExtra, gameExtra, game.gameExtraSize);
  if (gamePassword) std::strncpy(password, gamePassword, NET_LOBBY_PASSWORD_MAX);
  InitTable(slots, playerExtraSize);
  // Slot 0 is the host's own, which is why OnAccept and FinishJoin look for free places from slot
  // 1 on.
  players[0].present = 1;
  players[0].record.SetName(hostName);
  players[0].record.flags = NET_LOBBY_PLAYER_HOST;
  datagramGate = std::move(datagram);
  streamGate = std::move(stream);
  if (datagramGate) {
    (void)datagramGate->SetHandler(this, GATE_DATAGRAM);
    (void)datagramGate->SelectEvents(DATAGRAM_EVENTS);
  }
  if (streamGate) {
    (void)streamGate->SetHandler(this, GATE_STREAM);
    (void)streamGate->SelectEvents(NET_MASK_ACCEPT);
    (void)streamGate->Listen();
  }
}

// The connection has passed the join handshake when it gets here, so the constructor posts the
// first header receive and then asks for the game and the player table. The answers arrive through
// JoinerHandle and end the initial sync.
CNGameShell::CNGameShell(TNGameShellNotify ownerCallback, std::unique_ptr<CNetGate> stream,
                         std::unique_ptr<CNetGate> datagram, const CNetAddr& host, u16 slot, const TNGameDesc& desc)
    : owner(ownerCallback), game(desc), isHost(false), localSlot(slot) {
  const u16 slots = std::clamp<u16>(game.maxPlayers, 1, NET_LOBBY_MAX_PLAYERS);
  game.maxPlayers = slots;
  InitTable(slots, game.playerExtraSize);
  // localSlot serves as an index throughout, so it is forced into the table: slot 5 in a table of
  // 4 becomes 3.
  if (localSlot >= slots) localSlot = static_cast<u16>(slots - 1);
  hostAddress = NetAddrClone(host);
  streamGate = std::move(stream);
  datagramGate = std::move(datagram);
  TNPlayerEntry& self = players[localSlot];
  self.present = 1;
  if (streamGate) {
    std::unique_ptr<CNetAddr> local;
    // Errors are non-null pointers, so a negated call means success, here and in the other address
    // lookups. On failure the record's address stays as it was.
    if (!streamGate->GetLocalAddr(local) && local) local->GetSockAddr(self.record.address);
  }
  if (datagramGate) {
    (void)datagramGate->SetHandler(this, GATE_DATAGRAM);
    (void)datagramGate->SelectEvents(DATAGRAM_EVENTS);
  }
  if (streamGate) {
    (void)streamGate->SetHandler(this, GATE_STREAM);
    (void)streamGate->SelectEvents(CONNECTION_EVENTS);
    StartHeaderReceive(0);
    (void)SendMessage(NET_LOBBY_GET_GAME, localSlot, nullptr, 0, 0);
    (void)SendMessage(NET_LOBBY_GET_PLAYERS, localSlot, nullptr, 0, 0);
  }
}

CNGameShell::~CNGameShell() {
  // Must be set first: releasing the gates can deliver events, and OnEvent then only settles sends
  // and leaves alone what is being torn down.
  closing = true;
  if (g_NetShell) g_NetShell->CancelTimers(this, 0);
  for (size_t i = pending.size(); i-- > 0;) ReleasePending(i);
  for (TNPlayerEntry& entry : players) {
    if (entry.gate) NetRelease(std::move(entry.gate));
  }
  if (datagramGate) NetRelease(std::move(datagramGate));
  if (streamGate) NetRelease(std::move(streamGate));
}

void CNGameShell::InitTable(u16 slots, u8 extraSize) {
  (void)extraSize;
  players.clear();
  // Handlers such as HostHandle hold references to entries across owner callbacks, so the table
  // must not be resized while the lobby is in use.
  players.resize(slots);
}

TNPlayerEntry* CNGameShell::GetPlayer(i32 slot) {
  // Negative slots and slots past the end give null, so callers can look up a number before they
  // have checked it.
  if (slot < 0 || static_cast<size_t>(slot) >= players.size()) return nullptr;
  return &players[static_cast<size_t>(slot)];
}

const TNPlayerEntry* CNGameShell::GetPlayer(i32 slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= players.size()) return nullptr;
  return &players[static_cast<size_t>(slot)];
}

void CNGameShell::Notify(u32 code, intptr_t first, intptr_t second) {
  if (owner) owner(this, code, first, second);
}

// Gives -1 for a gate that no longer belongs to a player, which is how OnStreamEvent ignores late
// events of a connection already given up.
i32 CNGameShell::SlotOfGate(const CNetGate* gate) const {
  if (!gate) return -1;
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i].gate.get() == gate) return static_cast<i32>(i);
  }
  return -1;
}

// ---- Sending ---------------------------------------------------------------

u32 CNGameShell::NewMessage(u32 type, u16 player, const void* data, u32 length) {
  // Id 0 is skipped when the counter wraps, because a zero userValue2 tells OnEvent that the event
  // belongs to no message; the receives are posted with 0.
  const u32 id = nextMessageId++;
  if (nextMessageId == 0) nextMessageId = 1;
  TOutMessage& message = outgoing[id];
  // The sends work from this buffer and OnEvent recognises their completion by its address, so it
  // must not be resized once it has been handed to a gate.
  message.bytes.resize(NET_LOBBY_HEADER_SIZE + length);
  NetLobbyWriteHeader(message.bytes.data(), {type, player, static_cast<u16>(length)});
  if (length) std::memcpy(message.bytes.data() + NET_LOBBY_HEADER_SIZE, data, length);
  return id;
}

TErrorId CNGameShell::SendToGate(CNetGate* gate, u32 id) {
  auto found = outgoing.find(id);
  if (!gate || found == outgoing.end()) return ERR_NET_OPFAILED;
  TOutMessage& message = found->second;
  // One message can be on its way to several gates, so the sends are counted: a broadcast to three
  // players keeps its bytes until the third completion.
  ++message.sendsPending;
  u32 sent = 0;
  const TErrorId error =
      gate->SendTo(message.bytes.data(), static_cast<u32>(message.bytes.size()), sent, nullptr, id);
  if (error) {
    // A send refused on the spot is taken back from the count, or the message would stay in
    // outgoing for good.
    --message.sendsPending;
    return ERR_NET_OPFAILED;
  }
  return nullptr;
}

void CNGameShell::DropMessageIfIdle(u32 id) {
  auto found = outgoing.find(id);
  if (found != outgoing.end() && found->second.sendsPending == 0) outgoing.erase(found);
}

// target and except matter only on the host, since a joiner has just one connection. A target of 0
// or more picks one player, a negative one means everybody but the host and except. Absent or
// unconnected receivers are skipped without an error, and one failed send does not keep the
// message from the rest.
TErrorId CNGameShell::SendMessage(u32 type, u16 player, const void* data, u32 length, i32 target, i32 except) {
  const u32 id = NewMessage(type, player, data, length);
  TErrorId result = nullptr;
  if (!isHost) {
    if (streamGate && SendToGate(streamGate.get(), id)) result = ERR_NET_OPFAILED;
  } else if (target >= 0) {
    TNPlayerEntry* entry = Entry(target);
    if (entry && entry->present && entry->gate && SendToGate(entry->gate.get(), id)) result = ERR_NET_OPFAILED;
  } else {
    for (size_t i = 0; i < players.size(); ++i) {
      const i32 slot = static_cast<i32>(i);
      if (slot == localSlot || slot == except) continue;
      TNPlayerEntry& entry = players[i];
      if (!entry.present || !entry.gate) continue;
      if (SendToGate(entry.gate.get(), id)) result = ERR_NET_OPFAILED;
    }
  }
  // When no send was accepted, or none was due, no completion will come to free the message, so it
  // goes here.
  DropMessageIfIdle(id);
  return result;
}

// A slot has three forms on the wire: its full record once the player is active, reserved while it
// is present without a record, and empty otherwise. The slot must be within the table, as it is
// not checked here.
TErrorId CNGameShell::SendRecordMessage(i32 slot, i32 target, i32 except) {
  const TNPlayerEntry& entry = players[static_cast<size_t>(slot)];
  const u16 player = static_cast<u16>(slot);
  if (entry.present && entry.active) {
    // Sized for 255 extra bytes, the most a one-byte size can announce.
    u8 bytes[NET_LOBBY_PLAYER_BASE_SIZE + 255];
    entry.record.Write(bytes, game.playerExtraSize);
    return SendMessage(NET_LOBBY_PLAYER, player, bytes, TNPlayerRecord::WireSize(game.playerExtraSize), target,
                       except);
  }
  return SendMessage(entry.present ? NET_LOBBY_RESERVED_SLOT : NET_LOBBY_EMPTY_SLOT, player, nullptr, 0, target,
                     except);
}

TErrorId CNGameShell::StartGame() {
  if (!isHost || gameStarted) return ERR_NET_BADARGUMENTS;
  // With nobody else in the lobby this returns null and starts nothing, so a null result alone
  // does not mean that the game began.
  if (game.curPlayers < 2) return nullptr;
  // The game's transport key: drawn here, handed to every player with the
  // start over its connection.
  TTransportSession session = TTransportSession::Random();
  if (!session.set) return ERR_NET_OPFAILED;
  u8 bytes[TTransportSession::WIRE_SIZE];
  session.Write(bytes);
  SetTransportSession(session);
  session.Clear();
  const TErrorId result = SendMessage(NET_LOBBY_START, localSlot, bytes, sizeof bytes, -1);
  // The key was copied into the message, so this copy is wiped. sodium_memzero is not optimised
  // away, as a memset on a buffer nobody reads again may be.
  sodium_memzero(bytes, sizeof bytes);
  gameStarted = true;
  return result;
}

// length includes the terminator, and 0xFFFF asks for it to be measured, so "hi" goes out as 3
// bytes. A measured text is cut to the limit, while a given length above it is an error. A
// negative author stands for this machine.
TErrorId CNGameShell::SendChat(const char* text, i32 author, u32 length) {
  if (gameStarted || !text) return nullptr;
  if (author < 0) author = localSlot;
  if (length == 0xFFFF) length = static_cast<u32>(::strnlen(text, NET_LOBBY_CHAT_MAX - 1)) + 1;
  if (length == 0 || length > NET_LOBBY_CHAT_MAX) return ERR_NET_BADARGUMENTS;
  // Always goes out terminated.
  std::vector<u8> bytes(length);
  // Copying stops at the end of the text and the rest stays zero, so a length greater than the
  // text does not read past it.
  std::memcpy(bytes.data(), text, ::strnlen(text, length));
  bytes[length - 1] = 0;
  if (isHost) {
    if (game.curPlayers < 2) return nullptr;
    // The author is the exception, so when HostHandle relays a joiner's line through here, that
    // joiner does not get its own words back.
    return SendMessage(NET_LOBBY_CHAT, static_cast<u16>(author), bytes.data(), length, -1, author);
  }
  return SendMessage(NET_LOBBY_CHAT, static_cast<u16>(author), bytes.data(), length, 0);
}

TErrorId CNGameShell::KickPlayer(i32 slot) {
  if (gameStarted) return ERR_NET_BADARGUMENTS;
  if (!isHost) {
    // A joiner may only take itself out of the game.
    if (slot != localSlot) return ERR_NET_BADARGUMENTS;
    return SendMessage(NET_LOBBY_KICK, localSlot, nullptr, 0, 0);
  }
  TNPlayerEntry* entry = Entry(slot);
  if (!entry || slot == localSlot || !entry->present) return ERR_NET_BADARGUMENTS;
  // The order matters: SendMessage skips players that are not present, so the kick must go out
  // before the slot is emptied. The record sent after that reaches only the others, and the gate
  // is released last.
  const TErrorId result = SendMessage(NET_LOBBY_KICK, static_cast<u16>(slot), nullptr, 0, slot);
  EmptySlot(static_cast<u16>(slot));
  (void)SendRecordMessage(slot, -1, -1);
  if (entry->gate) NetRelease(std::move(entry->gate));
  return result;
}

TErrorId CNGameShell::SendGameInfo(i32 target) {
  u8 bytes[NET_LOBBY_GAME_MAX_SIZE];
  game.Write(bytes);
  return SendMessage(NET_LOBBY_GAME, localSlot, bytes, game.WireSize(), target);
}

// A negative slot sends the whole table in ascending order, which JoinerSyncStep relies on to see
// its end. Without includeTarget a player is not sent its own slot: for one target it is left out,
// and for a single slot sent to everybody it becomes the exception.
TErrorId CNGameShell::SendPlayerTable(i32 slot, i32 target, bool includeTarget) {
  if (slot >= static_cast<i32>(players.size()) || target >= static_cast<i32>(players.size())) {
    return ERR_NET_BADARGUMENTS;
  }
  TErrorId result = nullptr;
  if (slot >= 0) {
    const i32 except = (target < 0 && !includeTarget) ? slot : -1;
    if (target >= 0 && target == slot && !includeTarget) return nullptr;
    return SendRecordMessage(slot, target, except);
  }
  for (size_t i = 0; i < players.size(); ++i) {
    const i32 s = static_cast<i32>(i);
    if (target >= 0 && s == target && !includeTarget) continue;
    if (SendRecordMessage(s, target, -1)) result = ERR_NET_OPFAILED;
  }
  return result;
}

// ---- Player table ----------------------------------------------------------

u16 CNGameShell::RecountPlayers() const {
  u16 count = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i].present && players[i].active) ++count;
  }
  const TNPlayerEntry& self = players[localSlot];
  // This machine counts even before its own entry is active: two active others and an inactive
  // self give 3.
  if (!(self.present && self.active)) ++count;
  return count;
}

// Clears the slot but leaves its gate to the caller. Only an active player was counted in
// curPlayers, so one that leaves before sending its record lowers nothing.
void CNGameShell::EmptySlot(u16 slot) {
  TNPlayerEntry& entry = players[slot];
  if (entry.present && entry.active && game.curPlayers > 0) --game.curPlayers;
  entry.present = 0;
  entry.active = 0;
  // statusPending is the number of entries with rounds left, so this entry gives up its share
  // before its countdown is zeroed.
  if (entry.statusCountdown && statusPending) --statusPending;
  entry.statusCountdown = 0;
  entry.statusSent.clear();
  entry.rttSum = 0;
  entry.rttCount = 0;
  entry.record.Clear();
  // The player leaving may have been the one with the highest average, so the own ping is worked
  // out again.
  RecomputePing();
}

// The own ping is the highest average round trip among the active players, in whole numbers: a sum
// of 90 over 4 echoes gives 22. With no echoes at all it is 0.
void CNGameShell::RecomputePing() {
  u32 best = 0;
  for (const TNPlayerEntry& entry : players) {
    if (entry.present && entry.active && entry.rttCount) best = std::max(best, entry.rttSum / entry.rttCount);
  }
  players[localSlot].record.ping = best;
}

// Each call adds three rounds per player, up to 255, and a negative slot means all players.
// statusPending grows only for entries that stood at 0: a first call takes a countdown from 0 to 3
// and counts it, a second from 3 to 6 and does not.
void CNGameShell::ScheduleStatus(i32 slot) {
  u16 rising = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    if (slot >= 0 && static_cast<i32>(i) != slot) continue;
    if (i == localSlot) continue;
    TNPlayerEntry& entry = players[i];
    if (!entry.present || !entry.active || (entry.record.flags & NET_LOBBY_PLAYER_NO_STATUS)) continue;
    if (entry.statusCountdown == 0) ++rising;
    entry.statusCountdown = static_cast<u8>(std::min(entry.statusCountdown + 3, 255));
  }
  statusPending = static_cast<u16>(statusPending + rising);
  // One timer serves all entries, and the flag keeps a second one from running beside it.
  if (statusPending && !statusTimerPosted && g_NetShell) {
    g_NetShell->PostTimer(this, NET_LOBBY_STATUS_INTERVAL_MS, TIMER_STATUS);
    statusTimerPosted = true;
  }
}

// Gives the address a slot's status datagrams go to; HandleDatagram uses it again to check where
// an echo came from. It fails for the own slot and for addresses that are not IPv4.
bool CNGameShell::GetStatusAddress(i32 slot, CTCPAddr& out) const {
  const TNPlayerEntry* entry = GetPlayer(slot);
  if (!entry || slot == localSlot) return false;
  if (isHost) {
    if (!entry->gate) return false;
    std::unique_ptr<CNetAddr> peer;
    if (entry->gate->GetPeerAddr(peer) || !peer || peer->GetFamily() != NET_FAMILY_INET) return false;
    out.Assign(*peer);
  } else if (slot == 0) {
    if (!hostAddress || hostAddress->GetFamily() != NET_FAMILY_INET) return false;
    out.Assign(*hostAddress);
  } else {
    // The host stamps each record with the address of the player's connection.
    if (little_endian::GetU16(entry->record.address) != NET_FAMILY_INET) return false;
    out.SetSockAddr(entry->record.address);
  }
  // The address found so far belongs to a stream connection, so its port is replaced by the one
  // for status datagrams.
  out.SetPort(statusPort);
  return true;
}

void CNGameShell::SendStatusRound() {
  const u32 now = OsClockTicks();
  for (size_t i = 0; i < players.size(); ++i) {
    TNPlayerEntry& entry = players[i];
    if (!entry.statusCountdown) continue;
    CTCPAddr to;
    if (datagramGate && GetStatusAddress(static_cast<i32>(i), to)) {
      u8 bytes[STATUS_SIZE];
      // The header names the receiver's slot, not the sender's. If slot 0 asks slot 2, the
      // datagram says 2: slot 2 knows it as a question to itself, and slot 0 can tell from the
      // returned copy who answered.
      NetLobbyWriteHeader(bytes, {NET_LOBBY_STATUS, static_cast<u16>(i), 4});
      little_endian::PutU32(bytes + NET_LOBBY_HEADER_SIZE, now);
      u32 sent = 0;
      if (!datagramGate->SendTo(bytes, STATUS_SIZE, sent, &to, 0)) {
        entry.statusSent.push_back(now);
        // Beyond eight waiting times the oldest is forgotten, and an echo of it no longer counts.
        if (entry.statusSent.size() > STATUS_TIMES_KEPT) entry.statusSent.pop_front();
      }
    }
    // A round is used up whether or not its datagram left, so a player without a usable address
    // cannot keep the timer going for ever.
    if (--entry.statusCountdown == 0 && statusPending) --statusPending;
  }
}

// ---- Events ----------------------------------------------------------------

int CNGameShell::OnEvent(const TNetEvent* event) {
  if (!event) return 0;
  // A send finished or was aborted: its message may go.
  if ((event->code == NET_EVENT_SENT || event->code == NET_EVENT_ERROR) && event->userValue2) {
    auto found = outgoing.find(event->userValue2);
    // Both the id and the buffer must match, so an event that merely carries the same number is
    // not taken for a finished send. This comes before the closing and gameStarted test, so
    // messages are still freed in those states.
    if (found != outgoing.end() && found->second.bytes.data() == event->buffer) {
      if (found->second.sendsPending) --found->second.sendsPending;
      DropMessageIfIdle(event->userValue2);
      return 0;
    }
  }
  if (closing || gameStarted) return 0;
  if (event->code == NET_EVENT_TIMER) {
    OnTimer(event);
    return 0;
  }
  if (!event->gate) return 0;
  if (event->gate == datagramGate.get()) {
    OnDatagramEvent(event);
    return 0;
  }
  // Connections that are still proving themselves have no slot, so they are looked up here and not
  // through SlotOfGate.
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i]->gate.get() == event->gate) {
      OnPendingEvent(event, i);
      return 0;
    }
  }
  OnStreamEvent(event);
  return 0;
}

void CNGameShell::OnTimer(const TNetEvent* event) {
  if (event->userValue2 == TIMER_STATUS) {
    // The expired timer is used up, so the flag falls first, and a new timer is posted only while
    // some entry has rounds left.
    statusTimerPosted = false;
    SendStatusRound();
    if (statusPending && g_NetShell) {
      g_NetShell->PostTimer(this, NET_LOBBY_STATUS_INTERVAL_MS, TIMER_STATUS);
      statusTimerPosted = true;
    }
  } else if (event->userValue2 == TIMER_PENDING) {
    pendingTimerPosted = false;
    ExpirePending();
  }
}

void CNGameShell::ExpirePending() {
  const u32 now = OsClockTicks();
  // Runs backwards because ReleasePending erases the entry and shifts the later ones down. The
  // unsigned difference stays right when the tick counter wraps: 5 minus 0xFFFFFFFB is 10.
  for (size_t i = pending.size(); i-- > 0;) {
    if (now - pending[i]->acceptedAt >= NET_LOBBY_JOIN_TIMEOUT_MS) ReleasePending(i);
  }
  if (!pending.empty() && !pendingTimerPosted && g_NetShell) {
    g_NetShell->PostTimer(this, PENDING_CHECK_MS, TIMER_PENDING);
    pendingTimerPosted = true;
  }
}

void CNGameShell::ReleasePending(size_t index) {
  // The entry leaves the list before its gate is released, so events delivered during the release
  // find no pending join to release again.
  std::unique_ptr<TPendingJoin> join = std::move(pending[index]);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  if (join->gate) NetRelease(std::move(join->gate));
}

// Takes one connection per event and either closes it at once or sends it a challenge and posts
// the receive for its request. No slot is set aside yet, so FinishJoin has to look for a free one
// again.
void CNGameShell::OnAccept() {
  std::unique_ptr<CNetGate> accepted;
  if (!streamGate || streamGate->Accept(accepted) || !accepted) return;
  u32 freeSlots = 0;
  for (size_t i = 1; i < players.size(); ++i) freeSlots += players[i].present ? 0 : 1;
  // Connections still to join may not outnumber the free slots by much, so a
  // crowd of silent connections costs nothing beyond their sockets' time out.
  u32 fromIp = 0;
  std::unique_ptr<CNetAddr> from;
  if (!accepted->GetPeerAddr(from) && from) {
    CTCPAddr tcp;
    tcp.Assign(*from);
    fromIp = tcp.GetIP();
  }
  u32 fromSame = 0;
  // A connection whose peer address cannot be read has 0 here, so all such connections share one
  // allowance.
  for (const auto& join : pending) fromSame += join->fromIp == fromIp ? 1 : 0;
  if (!acceptingJoins || freeSlots == 0 || pending.size() >= NET_LOBBY_MAX_PLAYERS ||
      fromSame >= NET_LOBBY_PENDING_PER_ADDRESS) {
    NetRelease(std::move(accepted));
    return;
  }
  // A zero family means the host's address is not known yet. The first connection to pass the
  // checks shows which local address joiners reach it by.
  if (little_endian::GetU16(players[0].record.address) == 0) {
    std::unique_ptr<CNetAddr> local;
    if (!accepted->GetLocalAddr(local) && local) local->GetSockAddr(players[0].record.address);
  }
  auto join = std::make_unique<TPendingJoin>();
  join->acceptedAt = OsClockTicks();
  join->fromIp = fromIp;
  if (!SystemRandomBytes(join->nonce, NET_LOBBY_NONCE_SIZE)) {
    // Without fresh randomness no challenge can be trusted.
    NetRelease(std::move(accepted));
    return;
  }
  join->gate = std::move(accepted);
  (void)join->gate->SetHandler(this, GATE_PENDING);
  (void)join->gate->SelectEvents(CONNECTION_EVENTS);
  // These pointers stay valid after the move: the join object keeps its place on the heap while
  // the list of pointers grows or shifts, so the posted receive can go on writing to request.
  CNetGate* gate = join->gate.get();
  u8* request = join->request;
  const u8* nonce = join->nonce;
  pending.push_back(std::move(join));
  const u32 id = NewMessage(NET_LOBBY_CHALLENGE, NET_LOBBY_NO_PLAYER, nonce, NET_LOBBY_NONCE_SIZE);
  const TErrorId sendError = SendToGate(gate, id);
  DropMessageIfIdle(id);
  u32 received = 0;
  if (sendError || gate->ReceiveFrom(request, NET_LOBBY_JOIN_REQUEST_SIZE, received, nullptr, 0)) {
    ReleasePending(pending.size() - 1);
    return;
  }
  if (!pendingTimerPosted && g_NetShell) {
    g_NetShell->PostTimer(this, PENDING_CHECK_MS, TIMER_PENDING);
    pendingTimerPosted = true;
  }
}

void CNGameShell::OnPendingEvent(const TNetEvent* event, size_t index) {
  switch (event->code) {
    case NET_EVENT_RECEIVED:
      // The request must arrive whole and in this join's own buffer. A shorter one ends the
      // attempt, with no second receive.
      if (event->bytes == NET_LOBBY_JOIN_REQUEST_SIZE && event->buffer == pending[index]->request) {
        FinishJoin(index);
      } else {
        ReleasePending(index);
      }
      return;
    default:
      if (EndsConnection(*event)) ReleasePending(index);
      return;
  }
}

void CNGameShell::FinishJoin(size_t index) {
  TPendingJoin& join = *pending[index];
  const TNLobbyHeader header = NetLobbyReadHeader(join.request);
  const bool proven = header.type == NET_LOBBY_JOIN && header.length == NET_LOBBY_PROOF_SIZE &&
                      NetLobbyCheckProof(join.nonce, password, join.request + NET_LOBBY_HEADER_SIZE);
  // Slot 0 is the host, so 0 doubles as "none found". A slot must also be without a gate, so that
  // one still holding an old connection is not handed out.
  size_t slot = 0;
  for (size_t i = 1; i < players.size() && !slot; ++i) {
    if (!players[i].present && !players[i].gate) slot = i;
  }
  if (!proven || !acceptingJoins || slot == 0) {
    // Refused: the connection closes without an answer.
    ReleasePending(index);
    return;
  }
  TNPlayerEntry& entry = players[slot];
  // join refers to the object that the erase destroys, so the gate is moved out first and join
  // must not be used afterwards.
  entry.gate = std::move(join.gate);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  (void)entry.gate->SetHandler(this, GATE_PLAYER);
  // Present but not active means reserved: nobody else can get the slot, while curPlayers rises
  // only when HostHandle receives the player's first record.
  entry.present = 1;
  entry.active = 0;
  entry.record.Clear();
  entry.rttSum = 0;
  entry.rttCount = 0;
  entry.statusSent.clear();
  (void)SendMessage(NET_LOBBY_JOIN, static_cast<u16>(slot), nullptr, 0, static_cast<i32>(slot));
  StartHeaderReceive(static_cast<i32>(slot));
}

void CNGameShell::StartHeaderReceive(i32 slot) {
  // A joiner's only stream uses the buffers of entry 0, whatever its own slot is. A headerType of
  // -1 marks that the next bytes are a header.
  TNPlayerEntry& entry = isHost ? players[static_cast<size_t>(slot)] : players[0];
  CNetGate* gate = isHost ? entry.gate.get() : streamGate.get();
  entry.headerType = -1;
  if (!gate) return;
  u32 received = 0;
  (void)gate->ReceiveFrom(entry.headerBytes, NET_LOBBY_HEADER_SIZE, received, nullptr, 0);
}

// Two kinds of receive alternate on a connection, the fixed header and then its data, and
// headerType tells which one is due. The host's listening gate takes no part in this and only
// brings new connections.
void CNGameShell::OnStreamEvent(const TNetEvent* event) {
  if (isHost && event->gate == streamGate.get()) {
    if (event->code == NET_EVENT_ACCEPT) OnAccept();
    return;
  }
  i32 slot = 0;
  if (isHost) {
    slot = SlotOfGate(event->gate);
    if (slot < 0) return;
  } else if (event->gate != streamGate.get()) {
    return;
  }
  TNPlayerEntry& entry = players[isHost ? static_cast<size_t>(slot) : 0];
  switch (event->code) {
    case NET_EVENT_RECEIVED: {
      if (event->bytes != event->length) return;  // the peer closed part-way; its close follows
      if (entry.headerType < 0) {
        // A completion for another buffer does not belong to the receive now expected and is
        // passed over.
        if (event->buffer != entry.headerBytes) return;
        if (!OnHeader(slot)) return;
        // A message without data is complete with its header and goes straight on to OnMessage.
        if (entry.header.length > 0) {
          CNetGate* gate = isHost ? entry.gate.get() : streamGate.get();
          u32 received = 0;
          if (gate && gate->ReceiveFrom(entry.data.data(), entry.header.length, received, nullptr, 0)) {
            OnClosed(slot);
          }
          return;
        }
      } else if (event->buffer != entry.data.data()) {
        return;
      }
      OnMessage(slot);
      return;
    }
    default:
      if (EndsConnection(*event)) OnClosed(slot);
      return;
  }
}

bool CNGameShell::OnHeader(i32 slot) {
  TNPlayerEntry& entry = players[isHost ? static_cast<size_t>(slot) : 0];
  const TNLobbyHeader header = NetLobbyReadHeader(entry.headerBytes);
  const i64 limit = MaxLobbyData(header.type, game.playerExtraSize);
  // Unknown types and data past the type's size break the stream: the
  // connection goes, as a closed one would.
  if (limit < 0 || header.length > limit) {
    DropConnection(slot);
    return false;
  }
  entry.header = header;
  entry.headerType = header.type;
  // The buffer gets its full size before the receive is posted, since it must not move while data
  // is being written to it.
  entry.data.assign(header.length, 0);
  return true;
}

void CNGameShell::OnMessage(i32 slot) {
  TNPlayerEntry& entry = players[isHost ? static_cast<size_t>(slot) : 0];
  const TNLobbyHeader header = entry.header;
  // Header and data are taken out of the entry first, because handling can close the connection,
  // and OnClosed clears entry.data.
  const std::vector<u8> data = std::move(entry.data);
  entry.data.clear();
  entry.headerType = -1;
  if (isHost) {
    HostHandle(slot, header, data);
    // Handling may have kicked the player or ended the lobby.
    if (!gameStarted && !closing && players[static_cast<size_t>(slot)].gate) StartHeaderReceive(slot);
  } else {
    JoinerHandle(header, data);
    // A kicked joiner posts no further receive, as the host closes the connection right after the
    // kick.
    if (!gameStarted && !closing && streamGate && header.type != NET_LOBBY_KICK) StartHeaderReceive(0);
  }
}

// Runs bytes already in memory through the same checks and handlers as the socket path, one
// message after another, without posting receives. A message cut off at the end is dropped and not
// continued by the next call. The conditions are tested on every round, because any message can
// start the game or empty the slot.
void CNGameShell::FeedStream(i32 slot, const u8* bytes, u32 length) {
  if (isHost && (slot <= 0 || static_cast<size_t>(slot) >= players.size())) return;
  if (!isHost) slot = 0;
  const size_t index = static_cast<size_t>(slot);
  u32 at = 0;
  while (!gameStarted && !closing) {
    TNPlayerEntry& entry = players[index];
    if (isHost && !entry.present) return;
    if (length - at < NET_LOBBY_HEADER_SIZE) return;
    std::memcpy(entry.headerBytes, bytes + at, NET_LOBBY_HEADER_SIZE);
    at += NET_LOBBY_HEADER_SIZE;
    entry.headerType = -1;
    if (!OnHeader(slot)) return;
    if (length - at < entry.header.length) return;
    if (entry.header.length) std::memcpy(entry.data.data(), bytes + at, entry.header.length);
    at += entry.header.length;
    const TNLobbyHeader header = entry.header;
    const std::vector<u8> data = std::move(entry.data);
    entry.data.clear();
    entry.headerType = -1;
    if (isHost) {
      HostHandle(slot, header, data);
    } else {
      JoinerHandle(header, data);
      if (header.type == NET_LOBBY_KICK) return;
    }
  }
}

void CNGameShell::HostHandle(i32 s, const TNLobbyHeader& header, const std::vector<u8>& data) {
  TNPlayerEntry& sender = players[static_cast<size_t>(s)];
  // Only a joined player speaks; the join itself came before the slot was given.
  if (!sender.present) return;
  // s is the slot the connection belongs to, p the slot the message claims. Kicks and records
  // count only when both agree, and chat is relayed under s.
  const i32 p = header.player;
  switch (header.type) {
    case NET_LOBBY_CHAT: {
      if (data.empty()) return;
      const std::string text = ChatText(data);
      Notify(NET_LOBBY_NOTE_CHAT, s, reinterpret_cast<intptr_t>(text.c_str()));
      if (gameStarted || closing) return;
      (void)SendChat(text.c_str(), s, static_cast<u32>(text.size() + 1));
      return;
    }
    case NET_LOBBY_KICK:
      // A joiner may only leave: a kick naming another player is ignored.
      if (p != s) return;
      Notify(NET_LOBBY_NOTE_KICK, s, p);
      // The owner's callback may have started the game or removed the player, so the state is
      // tested again after each notification before anything is sent.
      if (gameStarted || closing || !players[static_cast<size_t>(s)].present) return;
      (void)KickPlayer(p);
      return;
    case NET_LOBBY_PLAYER: {
      // A joiner sends only its own record.
      if (p != s) return;
      TNPlayerRecord record;
      if (!record.Read(data.data(), static_cast<u32>(data.size()), game.playerExtraSize)) return;
      // The host's view of the player: its connection's address, and it is not the host.
      record.flags &= ~NET_LOBBY_PLAYER_HOST;
      std::memset(record.address, 0, sizeof(record.address));
      std::unique_ptr<CNetAddr> peer;
      if (sender.gate && !sender.gate->GetPeerAddr(peer) && peer) peer->GetSockAddr(record.address);
      sender.record = record;
      // The first record completes the join: it turns the reserved slot active, raises curPlayers
      // and starts the round-trip measurements. Later records are only reported as changes.
      if (sender.active) {
        Notify(NET_LOBBY_NOTE_CHANGED, s, p);
      } else {
        sender.active = 1;
        sender.rttSum = 0;
        sender.rttCount = 0;
        ++game.curPlayers;
        ScheduleStatus(s);
        Notify(NET_LOBBY_NOTE_JOINED, s, s);
      }
      if (gameStarted || closing || !sender.present) return;
      (void)SendPlayerTable(p, -1, false);
      return;
    }
    case NET_LOBBY_GET_PLAYERS:
      (void)SendPlayerTable(-1, s, false);
      return;
    case NET_LOBBY_GET_GAME:
      (void)SendGameInfo(s);
      return;
    default:
      // Game descriptions from joiners, joins and unknown types are not theirs to send.
      return;
  }
}

void CNGameShell::JoinerSyncStep(u16 slot) {
  if (!initialSync) return;
  // The host sends the table in slot order and leaves out the asker's own slot, so the end is the
  // highest slot other than ours: in a table of 4 that is slot 3, or slot 2 when we hold 3.
  u16 last = static_cast<u16>(players.size() - 1);
  if (last == localSlot && last > 0) --last;
  if (slot == last) {
    initialSync = false;
    Notify(NET_LOBBY_NOTE_TABLE, 0, 0);
  }
}

void CNGameShell::JoinerHandle(const TNLobbyHeader& header, const std::vector<u8>& data) {
  const i32 p = header.player;
  // Null when the header names a slot outside the table, so the cases that change an entry test it
  // first.
  TNPlayerEntry* entry = Entry(p);
  switch (header.type) {
    case NET_LOBBY_START: {
      // A start without the game's key could not be played.
      TTransportSession session;
      if (!session.Read(data.data(), static_cast<u32>(data.size()))) return;
      SetTransportSession(session);
      session.Clear();
      // Set before the notification, so the owner already sees a started game and lobby events
      // that follow are ignored.
      gameStarted = true;
      Notify(NET_LOBBY_NOTE_STARTED, 0, 0);
      return;
    }
    case NET_LOBBY_CHAT: {
      if (data.empty()) return;
      const std::string text = ChatText(data);
      Notify(NET_LOBBY_NOTE_CHAT, p, reinterpret_cast<intptr_t>(text.c_str()));
      return;
    }
    case NET_LOBBY_KICK:
      Notify(NET_LOBBY_NOTE_KICK, -1, p);
      return;
    case NET_LOBBY_EMPTY_SLOT:
      if (!entry || p == localSlot) return;
      // A slot that was already empty is not reported as a departure, but it still counts as a
      // step of the initial table.
      if (entry->present) {
        EmptySlot(static_cast<u16>(p));
        Notify(NET_LOBBY_NOTE_LEFT, -1, p);
      }
      JoinerSyncStep(static_cast<u16>(p));
      return;
    case NET_LOBBY_PLAYER: {
      if (!entry) return;
      TNPlayerRecord record;
      if (!record.Read(data.data(), static_cast<u32>(data.size()), game.playerExtraSize)) return;
      if (p == localSlot) {
        // Our own address stays as this machine sees it.
        std::memcpy(record.address, entry->record.address, sizeof(record.address));
      }
      const bool wasValid = entry->present && entry->active;
      entry->record = record;
      entry->present = 1;
      if (wasValid) {
        Notify(NET_LOBBY_NOTE_CHANGED, -1, p);
      } else {
        entry->active = 1;
        entry->rttSum = 0;
        entry->rttCount = 0;
        // Counted afresh and not just raised by one, because this machine is included even before
        // its own entry is active and would otherwise be counted twice.
        game.curPlayers = RecountPlayers();
        ScheduleStatus(p);
        Notify(NET_LOBBY_NOTE_JOINED, p, p);
      }
      JoinerSyncStep(static_cast<u16>(p));
      return;
    }
    case NET_LOBBY_GAME: {
      TNGameDesc desc;
      if (!desc.Read(data.data(), static_cast<u32>(data.size()))) return;
      // The table's shape was fixed when we joined, and the count is the table's.
      desc.maxPlayers = game.maxPlayers;
      // Kept as well, because OnHeader and the reading of player records work out the expected
      // length from it.
      desc.playerExtraSize = game.playerExtraSize;
      game = desc;
      game.curPlayers = RecountPlayers();
      Notify(NET_LOBBY_NOTE_GAME, -1, p);
      return;
    }
    case NET_LOBBY_RESERVED_SLOT:
      if (!entry || p == localSlot) return;
      // A slot already reserved stays as it is. Otherwise EmptySlot wipes the entry together with
      // present, which is why present is set again afterwards.
      if (entry->active || !entry->present) {
        const bool wasValid = entry->present && entry->active;
        EmptySlot(static_cast<u16>(p));
        if (wasValid) game.curPlayers = RecountPlayers();
        entry->present = 1;
        Notify(NET_LOBBY_NOTE_RESERVED, -1, p);
      }
      JoinerSyncStep(static_cast<u16>(p));
      return;
    default:
      return;
  }
}

void CNGameShell::DropConnection(i32 slot) {
  OnClosed(slot);
  // OnClosed has already given up a player's gate on the host, but on a joiner it only reports the
  // loss, so the stream is released here.
  if (!isHost && streamGate) NetRelease(std::move(streamGate));
}

void CNGameShell::OnClosed(i32 slot) {
  if (!isHost) {
    // Several events can tell of the same loss, and the flag lets the owner hear of it once.
    if (!disconnectReported) {
      disconnectReported = true;
      Notify(NET_LOBBY_NOTE_LOST, 0, 0);
    }
    return;
  }
  TNPlayerEntry& entry = players[static_cast<size_t>(slot)];
  // The gate leaves the table first, so SlotOfGate no longer finds it if its release delivers
  // further events.
  std::unique_ptr<CNetGate> gate = std::move(entry.gate);
  if (entry.present) {
    EmptySlot(static_cast<u16>(slot));
    Notify(NET_LOBBY_NOTE_LEFT, slot, slot);
    if (!closing && !gameStarted) (void)SendRecordMessage(slot, -1, -1);
  }
  entry.headerType = -1;
  entry.data.clear();
  if (gate) NetRelease(std::move(gate));
}

// ---- Datagrams -------------------------------------------------------------

void CNGameShell::OnDatagramEvent(const TNetEvent* event) {
  if (event->code != NET_EVENT_READ || !datagramGate) return;
  // Reading goes on until the socket would block or the rounds run out. A failed read uses up a
  // round too, so a run of errors also comes to an end.
  for (u32 round = 0; round < DATAGRAMS_PER_EVENT && datagramGate; ++round) {
    u8 bytes[NET_LOBBY_DATAGRAM_SIZE];
    CTCPAddr source;
    u32 received = 0;
    const TErrorId error = datagramGate->ReceiveFrom(bytes, sizeof(bytes), received, &source, 0);
    if (error == ERR_NET_WOULDBLOCK) return;
    if (error) continue;  // too long, or a failed read: dropped
    HandleDatagram(bytes, received, source);
    if (closing || gameStarted) return;
  }
}

void CNGameShell::FeedDatagram(const u8* bytes, u32 length, const CTCPAddr& source) {
  if (closing || gameStarted) return;
  HandleDatagram(bytes, length, source);
}

void CNGameShell::HandleDatagram(const u8* bytes, u32 length, const CTCPAddr& source) {
  if (length < NET_LOBBY_HEADER_SIZE || length > NET_LOBBY_DATAGRAM_SIZE) return;
  const TNLobbyHeader header = NetLobbyReadHeader(bytes);
  if (header.type == NET_LOBBY_JOIN) {
    // Only full-size searches are answered, so an answer is never larger than its question.
    if (!isHost || !acceptingJoins || length != NET_LOBBY_DATAGRAM_SIZE || !datagramGate) return;
    // The answer always has the full datagram size, with zeros behind the description, because a
    // searching locator accepts no other length.
    u8 answer[NET_LOBBY_DATAGRAM_SIZE] = {};
    NetLobbyWriteHeader(answer, {NET_LOBBY_GAME, localSlot, static_cast<u16>(game.WireSize())});
    game.Write(answer + NET_LOBBY_HEADER_SIZE);
    u32 sent = 0;
    (void)datagramGate->SendTo(answer, sizeof(answer), sent, &source, 0);
    return;
  }
  if (header.type != NET_LOBBY_STATUS || length != STATUS_SIZE) return;
  const u32 sentAt = little_endian::GetU32(bytes + NET_LOBBY_HEADER_SIZE);
  // Our own slot in the header marks a question from another machine, and it goes back unchanged.
  // With any other slot the datagram is treated as an echo.
  if (header.player == localSlot) {
    if (datagramGate) {
      u32 sent = 0;
      (void)datagramGate->SendTo(bytes, length, sent, &source, 0);
    }
    return;
  }
  // An echo: it counts only for a time this machine sent to that player, from where it went.
  TNPlayerEntry* entry = Entry(header.player);
  if (!entry || !entry->present || !entry->active) return;
  CTCPAddr expected;
  // Only the IP address is compared, so an echo from another port of the same machine still
  // counts.
  if (!GetStatusAddress(header.player, expected) || expected.GetIP() != source.GetIP()) return;
  auto match = std::find(entry->statusSent.begin(), entry->statusSent.end(), sentAt);
  if (match == entry->statusSent.end()) return;
  // Each sent time counts once, so a doubled echo finds no match the second time.
  entry->statusSent.erase(match);
  // Echoes after 30 and 50 ticks give a sum of 80 and an average of 40. The unsigned difference
  // also holds across a wrap of the clock.
  entry->rttSum += OsClockTicks() - sentAt;
  ++entry->rttCount;
  const u32 average = entry->rttSum / entry->rttCount;
  TNPlayerRecord& self = players[localSlot].record;
  // Only a rise above the ping last shown is passed on, so a steady average does not cause a
  // message per echo. The host sends its record to everybody; a joiner sends its own to the host,
  // which relays it, and only once its entry is active.
  if (average > self.ping) {
    self.ping = average;
    if (isHost) {
      (void)SendPlayerTable(localSlot, -1, false);
    } else if (players[localSlot].active) {
      u8 record[NET_LOBBY_PLAYER_BASE_SIZE + 255];
      self.Write(record, game.playerExtraSize);
      (void)SendMessage(NET_LOBBY_PLAYER, localSlot, record, TNPlayerRecord::WireSize(game.playerExtraSize), 0);
    }
  }
}
