/*
 * Runs the search for hosted games and the join to one of them as a single state machine driven by
 * socket and timer events. StartSearch sends the first datagram, write events send the rest, and
 * TakeAnswer files the replies until the timer or a first find ends the search. JoinGame then
 * picks an entry of that list, and OnJoinEvent walks through connect, challenge, request and
 * acceptance, ending in a new shell or in FailJoin. Both activities share one state field and one
 * message buffer, so they exclude each other, and the state is idle again before the owner hears
 * of an outcome.
 */
#include "zovm/net/CNGameLocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zovm/base/LittleEndian.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/NetErrors.h"

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;

namespace {

constexpr u32 LOCATOR_SEARCH_EVENTS = NET_MASK_READ | NET_MASK_WRITE | NET_MASK_CLOSE;
// A join works with posted receives and sends that report their completion, so this mask leaves
// out the readable and writable events the search relies on.
constexpr u32 LOCATOR_JOIN_EVENTS = NET_MASK_CONNECT | NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE | NET_MASK_ASYNC_SEND;
constexpr u32 LOCATOR_NAME_SIZE = 64;

}  // namespace

u32 TFoundGame::GameId() const { return GetU32(description + LOBBY_GAME_ID_OFFSET); }
const char* TFoundGame::Name() const { return reinterpret_cast<const char*>(description); }
// The two player counts follow the 64-byte name directly: the maximum stands at offset 64, the
// current number at 66.
u16 TFoundGame::MaxPlayers() const { return GetU16(description + LOCATOR_NAME_SIZE); }
u16 TFoundGame::CurrentPlayers() const { return GetU16(description + LOCATOR_NAME_SIZE + 2); }

CNGameLocator::CNGameLocator(TLocatorCallback ownerCallback, TNGameShellNotify joinedShellOwner)
    : owner(ownerCallback), shellOwner(joinedShellOwner) {
  found.reserve(LOCATOR_FOUND_FIRST);
  foundCapacity = LOCATOR_FOUND_FIRST;
}

CNGameLocator::~CNGameLocator() {
  // StopSearch and CancelJoin tell the owner nothing, so destruction during a search or a join
  // passes without a final notification.
  StopSearch();
  CancelJoin();
  if (g_NetShell) g_NetShell->CancelTimers(this, LOCATOR_TIMER_ID);
  found.clear();
  if (datagramGate) NetRelease(std::move(datagramGate));
}

void CNGameLocator::Notify(u32 code, std::uintptr_t first, std::uintptr_t second) {
  if (owner) owner(this, code, first, second);
}

// Needs the idle state and a datagram gate. The first search goes out before this returns, the
// others wait for write events, and a failed send is not reported here.
TErrorId CNGameLocator::StartSearch(const char* host, i32 timeMs) {
  if (state != ELocatorState::IDLE || !datagramGate) return ERR_NET_BADARGUMENTS;
  std::unique_ptr<CNetAddr> address = CreateAddr();
  if (!address) return ERR_NET_BADARGUMENTS;
  // The old results go before the host text is parsed, so a call that fails on a bad address still
  // empties the list, and indices from an earlier search are void.
  found.clear();
  if (host && *host) {
    u8 bytes[NET_SOCKADDR_SIZE];
    address->GetSockAddr(bytes);
    if (TErrorId err = NetStringToAddr(bytes, host)) return err;
    address->SetSockAddr(bytes);
  } else {
    address->SetBroadcast();
  }
  address->SetPort(NET_LOBBY_DATAGRAM_PORT);

  std::memset(message, 0, sizeof(message));
  NetLobbyWriteHeader(message, {NET_LOBBY_JOIN, 0, 0});
  messageLength = NET_LOBBY_DATAGRAM_SIZE;
  searchesLeft = LOCATOR_SEARCHES_SENT;
  searchAddress = std::move(address);

  u32 duration = LOCATOR_SEARCH_DEFAULT_MS;
  stopAtFirst = false;
  if (timeMs < 0) {
    // Widened before negating, since the smallest 32-bit value has no positive counterpart in i32.
    // A time of -3000 gives a 3000 ms search that stops at its first new game.
    duration = static_cast<u32>(-static_cast<i64>(timeMs));
    stopAtFirst = true;
  } else if (timeMs > 0) {
    duration = static_cast<u32>(timeMs);
  }
  if (g_NetShell) g_NetShell->PostTimer(this, duration, LOCATOR_TIMER_ID);

  state = ELocatorState::SEARCHING;
  (void)datagramGate->SelectEvents(LOCATOR_SEARCH_EVENTS);
  SendNextSearch();
  return nullptr;
}

// Game ids are not compared here, so adding the same game twice makes two entries. The count
// returned on refusal is one past the last index, which JoinGame turns down.
u32 CNGameLocator::AddFound(const TFoundGame& game) {
  if (found.size() >= LOCATOR_FOUND_MAX || !game.address) return GetFoundCount();
  found.emplace_back();
  std::memcpy(found.back().description, game.description, LOBBY_DESCRIPTION_MAX);
  found.back().description[LOCATOR_NAME_SIZE - 1] = 0;
  found.back().address = NetAddrClone(*game.address);
  foundCapacity = std::max(foundCapacity, static_cast<u32>(found.capacity()));
  return GetFoundCount() - 1;
}

// Sends one datagram per call and counts it whether or not it left, so searchesLeft runs 3, 2, 1,
// 0. StartSearch makes the first call and OnEvent the others.
void CNGameLocator::SendNextSearch() {
  if (searchesLeft == 0 || !searchAddress || !datagramGate) return;
  u32 sent = 0;
  // A search that cannot leave (no route to the broadcast address) is no
  // reason to end the search: the next one may, and the timer ends it.
  (void)datagramGate->SendTo(message, messageLength, sent, searchAddress.get(), 0);
  --searchesLeft;
  if (searchesLeft > 0) {
    // The socket tells when it can take the next one.
    (void)datagramGate->SelectEvents(LOCATOR_SEARCH_EVENTS);
  } else {
    // With the address gone, the check at the top turns later write events into no-ops. The search
    // itself stays open for answers.
    searchAddress.reset();
    messageLength = 0;
  }
}

void CNGameLocator::StopSearch() {
  if (state != ELocatorState::SEARCHING) return;
  FinishSearch();
}

// Keeps the found list, which JoinGame still needs. The timer has to go, because one left running
// would cut short a search started later: both use the same id.
void CNGameLocator::FinishSearch() {
  state = ELocatorState::IDLE;
  if (g_NetShell) g_NetShell->CancelTimers(this, LOCATOR_TIMER_ID);
  searchAddress.reset();
  searchesLeft = 0;
  messageLength = 0;
}

void CNGameLocator::OnSearchTimer() {
  if (state != ELocatorState::SEARCHING) return;
  // The state must be idle before the notification, so the owner can call JoinGame or StartSearch
  // from inside its callback.
  FinishSearch();
  Notify(LOCATOR_SEARCH_DONE, GetFoundCount(), 0);
}

// Up to three searches reach the same host, so repeated answers are normal. The id keeps them in
// one entry, and a repeat refreshes the description, such as its player count, and also returns
// true.
bool CNGameLocator::TakeAnswer(const u8* data, u32 length, std::unique_ptr<CNetAddr> source) {
  if (state != ELocatorState::SEARCHING || !data || length != NET_LOBBY_DATAGRAM_SIZE) return false;
  if (NetLobbyReadHeader(data).type != NET_LOBBY_GAME) return false;
  const u8* description = data + NET_LOBBY_HEADER_SIZE;
  const u32 id = GetU32(description + LOBBY_GAME_ID_OFFSET);
  auto known = std::find_if(found.begin(), found.end(), [id](const TFoundGame& g) { return g.GameId() == id; });
  bool added = false;
  if (known == found.end()) {
    // Past 256 games a flood of made-up answers would only grow the list.
    if (found.size() >= LOCATOR_FOUND_MAX || !source) return false;
    if (found.size() == foundCapacity) {
      // Room grows in steps of 8 with the cap as its limit: 32, 40, 48 and so on up to 256.
      foundCapacity = std::min(foundCapacity + LOCATOR_FOUND_STEP, LOCATOR_FOUND_MAX);
      found.reserve(foundCapacity);
    }
    found.emplace_back();
    known = found.end() - 1;
    known->address = std::move(source);
    added = true;
  }
  // A known game keeps the address it first answered from.
  std::memcpy(known->description, description, LOBBY_DESCRIPTION_MAX);
  known->description[LOCATOR_NAME_SIZE - 1] = 0;
  // The description is already copied at this point, so the owner can read or join the game from
  // the callback. A refresh of a known game does not end the search.
  if (added && stopAtFirst) {
    FinishSearch();
    Notify(LOCATOR_SEARCH_DONE, GetFoundCount(), 0);
  }
  return true;
}

void CNGameLocator::ReceiveDatagram() {
  u8 buffer[NET_LOBBY_DATAGRAM_SIZE];
  std::unique_ptr<CNetAddr> source = CreateAddr();
  u32 received = 0;
  // A datagram longer than an answer ends with "Message too long" and is gone.
  if (datagramGate->ReceiveFrom(buffer, sizeof(buffer), received, source.get(), 0)) return;
  (void)TakeAnswer(buffer, received, std::move(source));
}

// Sorts events by their gate: none means a timer, the join gate feeds the handshake, the datagram
// gate serves the search. Events of a gate already given up match neither and are ignored.
int CNGameLocator::OnEvent(const TNetEvent* event) {
  if (!event) return 0;
  if (!event->gate) {
    if (event->code == NET_EVENT_TIMER && event->userValue2 == LOCATOR_TIMER_ID) OnSearchTimer();
    return 0;
  }
  if (joinGate && event->gate == joinGate.get()) {
    OnJoinEvent(*event);
    return 0;
  }
  if (!datagramGate || event->gate != datagramGate.get()) return 0;
  if (event->code == NET_EVENT_READ) {
    // Read even outside a search, so a late answer does not stay waiting.
    ReceiveDatagram();
  } else if (event->code == NET_EVENT_WRITE && state == ELocatorState::SEARCHING) {
    SendNextSearch();
  }
  return 0;
}

// A null result only means that the connection is under way; the outcome comes later as a
// notification. After a failed bind or connect the state is idle again and no gate is held, so
// another try is possible.
TErrorId CNGameLocator::JoinGame(u32 index, const char* password) {
  if (state != ELocatorState::IDLE || index >= found.size() || !found[index].address) return ERR_NET_BADARGUMENTS;
  if (password && std::strlen(password) > NET_LOBBY_PASSWORD_MAX) return ERR_NET_BADARGUMENTS;
  std::unique_ptr<CNetGate> gate = CreateGate(NET_GATE_STREAM);
  if (!gate) return ERR_NET_BADARGUMENTS;
  if (localIP != 0) {
    // The host records the address the connection comes from.
    CTCPAddr own(localIP, 0);
    if (TErrorId err = gate->Bind(own)) {
      NetRelease(std::move(gate));
      return err;
    }
  }
  (void)gate->SetHandler(this, 0);
  (void)gate->SelectEvents(LOCATOR_JOIN_EVENTS);
  // Zeroing the whole buffer leaves the copied password terminated and removes what remains of a
  // longer earlier one.
  std::memset(joinPassword, 0, sizeof(joinPassword));
  if (password) std::memcpy(joinPassword, password, std::strlen(password));
  challenged = false;
  std::unique_ptr<CNetAddr> to = NetAddrClone(*found[index].address);
  // The answer came from the host's datagram port, while the connection needs its stream port.
  to->SetPort(NET_LOBBY_STREAM_PORT);
  state = ELocatorState::JOINING;
  joinGate = std::move(gate);
  if (TErrorId err = joinGate->Connect(*to)) {
    state = ELocatorState::IDLE;
    NetRelease(std::move(joinGate));
    return err;
  }
  joinIndex = static_cast<i32>(index);
  return nullptr;
}

// Each step posts the operation whose completion brings the next event: the connect posts the
// challenge receive, the challenge posts the request, the sent request posts the receive of the
// reply. The challenged flag tells the two arrivals apart.
void CNGameLocator::OnJoinEvent(const TNetEvent& event) {
  u32 done = 0;
  switch (event.code) {
    case NET_EVENT_CONNECT:
      // The host speaks first: the challenge the join request answers.
      if (event.error ||
          joinGate->ReceiveFrom(challenge, NET_LOBBY_CHALLENGE_SIZE, done, nullptr, 0) != nullptr) {
        FailJoin();
      }
      return;
    case NET_EVENT_RECEIVED:
      if (!challenged) {
        challenged = true;
        if (event.bytes != NET_LOBBY_CHALLENGE_SIZE ||
            !NetLobbyBuildJoinRequest(challenge, event.bytes, joinPassword, message)) {
          FailJoin();
          return;
        }
        // The request now carries the proof, so the password has no further use here.
        std::memset(joinPassword, 0, sizeof(joinPassword));
        messageLength = NET_LOBBY_JOIN_REQUEST_SIZE;
        if (joinGate->SendTo(message, messageLength, done, nullptr, 0)) FailJoin();
        return;
      }
      {
        // Anything but an acceptance naming a joinable slot ends the join.
        const u16 slots = std::min<u16>(found[static_cast<size_t>(joinIndex)].MaxPlayers(), NET_LOBBY_MAX_PLAYERS);
        const i32 slot = NetLobbyAcceptedSlot(message, event.bytes, slots);
        if (slot < 0) {
          FailJoin();
          return;
        }
        OnJoinAccepted(static_cast<u16>(slot));
      }
      return;
    case NET_EVENT_SENT:
      if (joinGate->ReceiveFrom(message, NET_LOBBY_HEADER_SIZE, done, nullptr, 0)) FailJoin();
      return;
    case NET_EVENT_CLOSE:
    case NET_EVENT_ERROR:
      // A refused join (a wrong password, a full game) arrives as the close.
      FailJoin();
      return;
    default:
      return;
  }
}

void CNGameLocator::OnJoinAccepted(u16 slot) {
  const TFoundGame& game = found[static_cast<size_t>(joinIndex)];
  TNGameDesc description;
  // The last base byte counts the extra bytes behind it, so a value of 10 makes the length the
  // base size plus 10.
  const u32 length = NET_LOBBY_GAME_BASE_SIZE + game.description[NET_LOBBY_GAME_BASE_SIZE - 1];
  std::unique_ptr<CNetGate> datagram = CreateGate(NET_GATE_DATAGRAM);
  TErrorId bindError = ERR_NET_BADARGUMENTS;
  if (datagram) {
    CTCPAddr own(localIP, NET_LOBBY_DATAGRAM_PORT);
    bindError = datagram->Bind(own);
  }
  // Tested together after the bind, so either failure gives back the datagram gate, if there is
  // one, and takes the same way out.
  if (!description.Read(game.description, length) || bindError) {
    if (datagram) NetRelease(std::move(datagram));
    FailJoin();
    return;
  }
  joinSlot = slot;
  std::unique_ptr<CNetAddr> host = NetAddrClone(*game.address);
  // The shell takes the connection over; the locator goes back to idle.
  std::unique_ptr<CNetGate> stream = std::move(joinGate);
  auto shell = std::make_unique<CNGameShell>(shellOwner, std::move(stream), std::move(datagram), *host, slot,
                                             description);
  // The gate has already moved into the shell, so this closes nothing and only resets the join
  // fields and the state.
  CancelJoin();
  // The owner takes the shell; without one it goes.
  CNGameShell* made = shell.release();
  if (owner) {
    Notify(LOCATOR_JOINED, reinterpret_cast<std::uintptr_t>(made), 0);
  } else {
    delete made;
  }
}

void CNGameLocator::FailJoin() {
  // Cancelling first lets the owner start another join from its callback.
  CancelJoin();
  Notify(LOCATOR_JOIN_FAILED, 0, 0);
}

void CNGameLocator::CancelJoin() {
  if (state != ELocatorState::CONNECTING && state != ELocatorState::JOINING) return;
  state = ELocatorState::IDLE;
  // The gate leaves this object first, so the aborts its release delivers
  // find no join to fail.
  std::unique_ptr<CNetGate> gate = std::move(joinGate);
  if (gate) NetRelease(std::move(gate));
  messageLength = 0;
  joinIndex = -1;
  joinSlot = -1;
}

CTCPGameLocator::CTCPGameLocator(TLocatorCallback ownerCallback, TNGameShellNotify joinedShellOwner, u32 ip)
    : CNGameLocator(ownerCallback, joinedShellOwner) {
  SetLocalIP(ip);
  // The gate is made here and not in the base constructor, where CreateGate is still pure virtual.
  datagramGate = CreateGate(NET_GATE_DATAGRAM);
  if (ip != 0) (void)datagramGate->Bind(CTCPAddr(ip, 0));
  (void)datagramGate->SetHandler(this, 0);
  (void)datagramGate->SelectEvents(NET_MASK_READ);
}

std::unique_ptr<CNetGate> CTCPGameLocator::CreateGate(u8 kind) { return std::make_unique<CTCPGate>(kind); }

std::unique_ptr<CNetAddr> CTCPGameLocator::CreateAddr() { return std::make_unique<CTCPAddr>(); }

// Both ports are bound before the shell is made, because its constructor starts listening at once.
// If the second bind fails, the first gate is given back too, so a failed call keeps neither port.
std::unique_ptr<CNGameShell> CreateHostGameShell(TNGameShellNotify owner, u32 gameId, const char* gameName,
                                                 const char* hostName, u8 playerExtraSize, u8 gameExtraSize,
                                                 const u8* gameExtra, TErrorId& error, u16 maxPlayers,
                                                 const char* password, u32 bindIP) {
  std::unique_ptr<CNetGate> datagram = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  error = datagram->Bind(CTCPAddr(bindIP, NET_LOBBY_DATAGRAM_PORT));
  if (error) {
    NetRelease(std::move(datagram));
    return nullptr;
  }
  std::unique_ptr<CNetGate> stream = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  error = stream->Bind(CTCPAddr(bindIP, NET_LOBBY_STREAM_PORT));
  if (error) {
    NetRelease(std::move(stream));
    NetRelease(std::move(datagram));
    return nullptr;
  }
  return std::make_unique<CNGameShell>(owner, gameId, gameName, hostName, std::move(datagram), std::move(stream),
                                       playerExtraSize, gameExtraSize, gameExtra, maxPlayers, password);
}
