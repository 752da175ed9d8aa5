/*
 * Runs the three sides of a game server list over backslash-separated text. The reporter announces
 * a game by heartbeat and answers queries, the master keeps the announced addresses and sends them
 * as lines, and the browser fetches those lines and then queries each server itself. Gate events
 * and g_NetShell timers arrive through each class's OnEvent; the browser's retries and time limit
 * move on only when Think runs. Times are 32-bit ticks compared by difference, so they survive the
 * counter's wrap. Gates are given up through NetRelease.
 */
#include "zovm/net/ServerList.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "zovm/net/CSockGate.h"
#include "zovm/net/NetErrors.h"
#include "zovm/os/Clock.h"
#include "zovm/os/OsSocket.h"

namespace {

constexpr u32 REPORTER_PORT_TRIES = 10;
// Timer ids come back as userValue2, by which OnEvent recognises its own timer.
constexpr u32 REPORTER_HEARTBEAT_TIMER = 0x5e71;
constexpr u32 MASTER_EXPIRE_TIMER = 0x5e72;
constexpr u32 MASTER_REQUEST_MAX = 512;
constexpr u32 BROWSER_MASTER_EVENTS = NET_MASK_CONNECT | NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE;
constexpr char LIST_FINAL[] = "\\final\\";

// Calls visit with each field of a key/value text, split at backslashes; a
// leading backslash opens the first field. visit answers false to stop.
template <class TVisit>
void ForEachField(const char* text, u32 length, TVisit visit) {
  // Doubled backslashes give an empty field, while a trailing one adds nothing: \a\\b gives "a",
  // "" and "b", with or without a backslash after the b.
  std::string_view rest(text, length);
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  while (!rest.empty()) {
    const size_t cut = rest.find('\\');
    if (cut == std::string_view::npos) {
      (void)visit(rest);
      return;
    }
    if (!visit(rest.substr(0, cut))) return;
    rest.remove_prefix(cut + 1);
  }
}

// The views point into text, so the caller's buffer must outlive them.
std::vector<std::string_view> SplitFields(const char* text, u32 length) {
  std::vector<std::string_view> fields;
  ForEachField(text, length, [&fields](std::string_view field) {
    fields.push_back(field);
    return true;
  });
  return fields;
}

// The number of a decimal text: digits only, held to its range; false when
// the text is not that.
bool ParseDecimal(std::string_view text, u32 limit, u32& value) {
  // Ten digits hold the largest u32 and cannot overflow the u64 sum. A longer text is refused even
  // if it is only padded with zeros.
  if (text.empty() || text.size() > 10) return false;
  u64 number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<u64>(c - '0');
  }
  if (number > limit) return false;
  value = static_cast<u32>(number);
  return true;
}

// Whether no socket holds the datagram port: gates share ports (they set
// address reuse), so a probe without it finds a port another reporter has.
bool DatagramPortFree(const CTCPAddr& address) {
  COsSocket probe;
  // A probe that cannot be opened counts as a free port, which leaves it to the real Bind to
  // report the trouble.
  if (probe.Open(OS_FAMILY_INET, EOsSocketKind::DATAGRAM)) return true;
  TOsSockAddr bytes;
  address.GetSockAddr(bytes.bytes);
  // Other bind errors also count as free, so that Start meets them in its own Bind and returns
  // them instead of moving on to the next port.
  return probe.Bind(bytes) != EADDRINUSE;
}

// The port fills the low 16 bits and the IP the bits above, so two addresses share a key only if
// both parts match.
u64 AddressKey(const CTCPAddr& address) { return (static_cast<u64>(address.GetIP()) << 16) | address.GetPort(); }

}  // namespace

// --- Key/value texts ---------------------------------------------------------

void CServerListValues::Parse(const char* text, u32 length) {
  pairs.clear();
  if (!text) return;
  // A full pair has two backslashes, and the extra one covers an unfinished pair: \a\1\b\2 has
  // four and reserves three.
  pairs.reserve(static_cast<size_t>(std::count(text, text + length, '\\') / 2 + 1));
  bool isKey = true;
  ForEachField(text, length, [&](std::string_view field) {
    if (isKey) {
      // The key goes in with an empty value at once, so a text that ends in a key still yields a
      // pair.
      pairs.emplace_back(std::string(field), std::string());
    } else {
      pairs.back().second.assign(field);
    }
    isKey = !isKey;
    return true;
  });
}

const std::string* CServerListValues::Find(const char* key) const {
  if (!key) return nullptr;
  // The first pair wins when a key appears twice, and the comparison is case-sensitive.
  for (const auto& [name, value] : pairs) {
    if (name == key) return &value;
  }
  return nullptr;
}

// The returned pointer leads into the stored value and must not be kept across another Parse.
const char* CServerListValues::GetString(const char* key, const char* fallback) const {
  const std::string* value = Find(key);
  return value ? value->c_str() : fallback;
}

// Reads an optional sign and the digits after it, and ignores what follows: "12abc" gives 12,
// while "abc" or a lone "-" gives the fallback.
i32 CServerListValues::GetInt(const char* key, i32 fallback) const {
  const std::string* value = Find(key);
  if (!value) return fallback;
  const char* at = value->c_str();
  bool negative = false;
  if (*at == '-' || *at == '+') negative = *at++ == '-';
  if (*at < '0' || *at > '9') return fallback;
  i64 number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    // Capping at each digit keeps a long number from overflowing. The cap is one above INT_MAX so
    // that -2147483648 survives the negation; the clamp below brings a positive 2147483648 back to
    // INT_MAX.
    number = std::min<i64>(number * 10 + (*at - '0'), static_cast<i64>(INT_MAX) + 1);
  }
  if (negative) number = -number;
  return static_cast<i32>(std::clamp<i64>(number, INT_MIN, INT_MAX));
}

std::string ServerListCleanText(const char* text, u32 maxBytes) {
  std::string out;
  if (!text) return out;
  const auto* at = reinterpret_cast<const u8*>(text);
  while (*at) {
    const u8 lead = *at;
    u32 size = 1;
    if (lead >= 0xF0) {
      size = 4;
    } else if (lead >= 0xE0) {
      size = 3;
    } else if (lead >= 0xC0) {
      size = 2;
    }
    // A sequence broken by its end or by a byte that does not continue it
    // counts as its lead byte alone.
    for (u32 k = 1; k < size; ++k) {
      // The terminating zero fails this test too, so a sequence cut off by the end of the text is
      // never read past it.
      if ((at[k] & 0xC0) != 0x80) {
        size = 1;
        break;
      }
    }
    // A backslash inside a value would start a new field for the reader, so it is dropped along
    // with the control characters.
    if (lead == '\\' || lead < 0x20 || lead == 0x7F) {
      at += size;
      continue;
    }
    // Stops before a character that would be split at the limit: with two bytes left, a three-byte
    // character ends the text.
    if (out.size() + size > maxBytes) break;
    out.append(reinterpret_cast<const char*>(at), size);
    at += size;
  }
  return out;
}

std::vector<CTCPAddr> ParseServerListMasterReply(const char* text, u32 length) {
  std::vector<CTCPAddr> list;
  if (!text) return list;
  std::vector<u64> seen;
  std::string_view rest(text, length);
  while (!rest.empty() && list.size() < SERVER_LIST_SERVERS_MAX) {
    size_t cut = rest.find('\n');
    // Without a newline cut is npos, and substr then takes the rest, so the last line needs no
    // line end.
    std::string_view line = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.size() > 21) continue;
    const std::string copy(line);
    CTCPAddr address;
    u8 bytes[NET_SOCKADDR_SIZE];
    address.GetSockAddr(bytes);
    // The colon is required first, so a line without a port is skipped whatever NetStringToAddr
    // makes of it.
    if (copy.find(':') == std::string::npos || NetStringToAddr(bytes, copy.c_str())) continue;
    address.SetSockAddr(bytes);
    if (address.GetPort() == 0 || address.GetIP() == 0) continue;
    const u64 key = AddressKey(address);
    // A repeated address would become a second entry in the browser's list, although a reply is
    // matched to only one entry per address.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    list.push_back(address);
  }
  return list;
}

std::string ServerListRequest(const char* gameName) {
  return "\\list\\\\gamename\\" + ServerListCleanText(gameName, 64) + LIST_FINAL;
}

std::string ServerListRequestedGame(const char* text, u32 length) {
  if (!text) return {};
  const std::vector<std::string_view> fields = SplitFields(text, length);
  if (fields.empty() || fields[0] != "list") return {};
  // Steps field by field instead of pair by pair, so gamename is found whether or not an empty
  // value follows list.
  for (size_t i = 1; i + 1 < fields.size(); ++i) {
    if (fields[i] == "gamename") return std::string(fields[i + 1]);
  }
  return {};
}

// Port 7778 and "arena" give \heartbeat\7778\gamename\arena, and an ending server adds the
// statechanged value 2 that ParseServerListHeartbeat looks for.
std::string ServerListHeartbeat(u16 queryPort, const char* gameName, bool ending) {
  std::string text = "\\heartbeat\\" + std::to_string(queryPort) + "\\gamename\\" + ServerListCleanText(gameName, 64);
  if (ending) text += "\\statechanged\\2";
  return text;
}

bool ParseServerListHeartbeat(const char* text, u32 length, u16& queryPort, std::string& gameName, bool& ending) {
  CServerListValues values;
  values.Parse(text, length);
  const char* port = values.GetString("heartbeat", nullptr);
  const char* game = values.GetString("gamename", nullptr);
  u32 number = 0;
  // Ports "0", "65536" and "77x" are refused, as is an empty game name. The outputs are written
  // only after all checks have passed.
  if (!port || !game || !*game || !ParseDecimal(port, 65535, number) || number == 0) return false;
  queryPort = static_cast<u16>(number);
  gameName = game;
  ending = values.GetInt("statechanged", 0) == 2;
  return true;
}

std::string ServerListAnswer(IServerReportSource& source, const char* query, u32 length) {
  std::string reply;
  std::string part;
  ServerListAnswerInto(source, query, length, reply, part);
  return reply;
}

// reply and part belong to the caller and are cleared before they are filled, so repeated calls
// can reuse their storage.
void ServerListAnswerInto(IServerReportSource& source, const char* query, u32 length, std::string& reply,
                          std::string& part) {
  reply.clear();
  if (!query || !source.IsReporting()) return;
  // Only whole replies go out: one that would not fit the datagram ends
  // the answer there.
  bool full = false;
  // Each section is first written to part, so one that is too long leaves reply as it was. Once
  // full is set, a later and shorter section is not tried either.
  const auto add = [&](void (IServerReportSource::*write)(std::string&)) {
    if (full) return;
    part.clear();
    (source.*write)(part);
    if (reply.size() + part.size() > SERVER_LIST_DATAGRAM_MAX) {
      full = true;
      return;
    }
    reply += part;
  };
  // The query is not read as pairs: each field is compared by itself, unknown ones are passed
  // over, and one query may name several sections.
  ForEachField(query, length, [&](std::string_view field) {
    if (field == "basic") {
      add(&IServerReportSource::ReplyBasic);
    } else if (field == "info") {
      add(&IServerReportSource::ReplyInfo);
    } else if (field == "rules") {
      add(&IServerReportSource::ReplyRules);
    } else if (field == "players") {
      add(&IServerReportSource::ReplyPlayers);
    } else if (field == "status") {
      // The four sections are added one by one, so an answer too long for one datagram still
      // carries the first sections that fit.
      add(&IServerReportSource::ReplyBasic);
      add(&IServerReportSource::ReplyInfo);
      add(&IServerReportSource::ReplyRules);
      add(&IServerReportSource::ReplyPlayers);
    }
    return !full;
  });
}

// --- The reporter ------------------------------------------------------------

bool CServerReplyLimit::Allow(u32 ip, u32 now) {
  constexpr u32 WINDOW_MS = 1000;
  TSource* reusable = nullptr;
  for (TSource& source : sources) {
    const bool over = now - source.windowStart >= WINDOW_MS;
    if (source.ip == ip) {
      if (over) source = TSource{ip, now, 0};
      if (source.count >= perSecond) return false;
      ++source.count;
      return true;
    }
    // The scan goes on after a reusable slot is found, because the address may have its own entry
    // further down and must not get a second one.
    if (over && !reusable) reusable = &source;
  }
  // A new entry starts with a count of 1 without being tested, so a limit of zero has to be
  // refused here.
  if (perSecond == 0) return false;
  if (reusable) {
    *reusable = TSource{ip, now, 1};
  } else if (sources.size() < SERVER_LIST_LIMITED_SOURCES) {
    sources.push_back(TSource{ip, now, 1});
  } else {
    // The table is full of sources whose windows are still open. Refusing the newcomer keeps the
    // table bounded until one of them runs out.
    return false;
  }
  return true;
}

CServerReporter::CServerReporter(IServerReportSource* reportSource) : source(reportSource) {}

CServerReporter::~CServerReporter() { Stop(); }

TErrorId CServerReporter::Start(u32 bindIP, u16 basePort, const char* game) {
  Stop();
  gameName = game ? game : "";
  // Also the result when the probe finds each port taken, since no Bind has then run to set it.
  TErrorId error = ERR_NET_ADDRINUSE;
  // The bound stops the search at the last port: a basePort of 65530 gets six tries, not ten.
  for (u32 i = 0; i < REPORTER_PORT_TRIES && basePort + i <= 0xFFFF; ++i) {
    const CTCPAddr address(bindIP, static_cast<u16>(basePort + i));
    if (!DatagramPortFree(address)) continue;
    auto candidate = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
    error = candidate->Bind(address);
    if (!error) {
      port = static_cast<u16>(basePort + i);
      gate = std::move(candidate);
      break;
    }
    NetRelease(std::move(candidate));
    // The port may be taken between the probe and the Bind, so that error moves on to the next
    // port. Any other error ends the search.
    if (error != ERR_NET_ADDRINUSE) break;
  }
  if (!gate) return error;
  (void)gate->SetHandler(this, 0);
  (void)gate->SelectEvents(NET_MASK_READ);
  // Starts the timer chain, and announces the server at once if a master is set and the source is
  // reporting.
  Heartbeat();
  return nullptr;
}

// Sends no ending heartbeat. SendEnding has to come first, because it needs the gate and
// wasReporting, which are both given up here. The master's address is kept for another Start.
void CServerReporter::Stop() {
  if (g_NetShell) g_NetShell->CancelTimers(this, REPORTER_HEARTBEAT_TIMER);
  if (gate) NetRelease(std::move(gate));
  port = 0;
  wasReporting = false;
}

void CServerReporter::SetMaster(const CTCPAddr* address) {
  // Keeps its own copy of the address; null removes the master. Nothing is sent here, so a master
  // set after Start first hears from the server at the next Heartbeat.
  master.reset(address ? new CTCPAddr(*address) : nullptr);
}

void CServerReporter::SendTo(const std::string& text, const CNetAddr& to) {
  if (!gate) return;
  u32 sent = 0;
  // A datagram that cannot leave now is no reason to stop: the next
  // heartbeat or query tries again.
  (void)gate->SendTo(text.data(), static_cast<u32>(text.size()), sent, &to, 0);
}

void CServerReporter::Heartbeat() {
  if (g_NetShell) {
    // Cancelling before posting means that a call from outside the timer restarts the interval and
    // does not add a second chain of timers.
    g_NetShell->CancelTimers(this, REPORTER_HEARTBEAT_TIMER);
    if (gate) g_NetShell->PostTimer(this, SERVER_LIST_HEARTBEAT_MS, REPORTER_HEARTBEAT_TIMER);
  }
  const bool reporting = source && source->IsReporting();
  if (gate && master && reporting) SendTo(ServerListHeartbeat(port, gameName.c_str(), false), *master);
  wasReporting = reporting;
}

// Announces the end only if the last Heartbeat found the source reporting. Clearing the flag makes
// a second call send nothing.
void CServerReporter::SendEnding() {
  if (gate && master && wasReporting) SendTo(ServerListHeartbeat(port, gameName.c_str(), true), *master);
  wasReporting = false;
}

void CServerReporter::ReceiveQueries() {
  u8 buffer[SERVER_LIST_DATAGRAM_MAX];
  // Bounded, so a flood of queries cannot hold the poll.
  for (u32 round = 0; round < 256 && gate; ++round) {
    CTCPAddr from;
    u32 received = 0;
    const TErrorId error = gate->ReceiveFrom(buffer, sizeof(buffer), received, &from, 0);
    // A query too long for the buffer is skipped, and the datagrams behind it are still read.
    if (error == ERR_NET_MSGSIZE) continue;
    if (error) break;
    if (!source) continue;
    // The answer's strings are kept from query to query.
    std::string& reply = answerScratch;
    ServerListAnswerInto(*source, reinterpret_cast<const char*>(buffer), received, reply, partScratch);
    if (reply.empty()) continue;
    // Checked once there is an answer to send, so texts that ask for nothing known do not use up
    // the address's allowance.
    if (!limit.Allow(from.GetIP(), OsClockTicks())) {
      ++refused;
      continue;
    }
    SendTo(reply, from);
    ++answered;
  }
}

int CServerReporter::OnEvent(const TNetEvent* event) {
  if (!event) return 0;
  if (!event->gate) {
    // An event without a gate may be a timer. Heartbeat posts the next one itself, which keeps the
    // chain going.
    if (event->code == NET_EVENT_TIMER && event->userValue2 == REPORTER_HEARTBEAT_TIMER) Heartbeat();
    return 0;
  }
  if (gate && event->gate == gate.get() && event->code == NET_EVENT_READ) ReceiveQueries();
  return 0;
}

// --- The browser -------------------------------------------------------------

CServerBrowser::CServerBrowser(TServerListNotify notifyFunction, void* data)
    : notify(notifyFunction), notifyData(data) {}

CServerBrowser::~CServerBrowser() {
  // Cleared first, so that the change to IDLE in Cancel does not call the owner from the
  // destructor.
  notify = nullptr;
  Cancel();
}

void CServerBrowser::SetState(EServerListState next) {
  if (state == next) return;
  // Stored before the call, so a callback that looks at the state finds the new one.
  state = next;
  if (notify) notify(this, next, notifyData);
}

void CServerBrowser::Clear() {
  // The entries' value tables are kept (emptied) for the next update's
  // replies: a list refreshed again takes no new storage per server.
  for (TServerListEntry& entry : servers) {
    if (spareValues.size() >= SERVER_LIST_SERVERS_MAX) break;
    entry.values.Clear();
    spareValues.push_back(std::move(entry.values));
  }
  // byAddress, sentOrder and retries refer to servers by index, so they must be emptied together
  // with it.
  servers.clear();
  byAddress.clear();
  answeredCount = 0;
  nextToSend = 0;
  sentOrder.clear();
  retries.clear();
  waitingCount = 0;
  givenUp = 0;
}

void CServerBrowser::DropMaster() {
  if (masterGate) NetRelease(std::move(masterGate));
  masterReply.clear();
  request.clear();
}

void CServerBrowser::Cancel() {
  if (state == EServerListState::IDLE) return;
  Finish();
}

// Releases the gates before SetState, because the callback may start the next update from there.
// The servers and their values stay readable until the next Clear.
void CServerBrowser::Finish() {
  DropMaster();
  if (queryGate) NetRelease(std::move(queryGate));
  SetState(EServerListState::IDLE);
}

// False when an update is already running or the connection cannot be started. In the second case
// the old list is already gone, but the state stays IDLE and notify is not called.
bool CServerBrowser::StartUpdate(const CTCPAddr& masterAddress, const char* gameName, u32 timeLimitMs) {
  if (state != EServerListState::IDLE) return false;
  Clear();
  auto gate = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  if (localIP != 0 && gate->Bind(CTCPAddr(localIP, 0))) {
    NetRelease(std::move(gate));
    return false;
  }
  (void)gate->SetHandler(this, 0);
  (void)gate->SelectEvents(BROWSER_MASTER_EVENTS);
  // A null result means only that the attempt is under way; the outcome arrives as
  // NET_EVENT_CONNECT, so the handler and mask are set beforehand.
  if (gate->Connect(masterAddress)) {
    NetRelease(std::move(gate));
    return false;
  }
  masterGate = std::move(gate);
  request = ServerListRequest(gameName);
  timeLimit = timeLimitMs;
  // One time limit covers both the listing and the queries that follow it.
  deadline = OsClockTicks() + timeLimitMs;
  SetState(EServerListState::LISTING);
  return true;
}

// Starts from IDLE with a caller's list or from LISTING with the master's. Only a start from IDLE
// sets a new deadline.
bool CServerBrowser::StartQueries(const std::vector<CTCPAddr>& list, u32 timeLimitMs) {
  if (state == EServerListState::QUERYING) return false;
  DropMaster();
  if (state == EServerListState::IDLE) {
    Clear();
    deadline = OsClockTicks() + timeLimitMs;
  }
  timeLimit = timeLimitMs;
  auto gate = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  // Port 0 lets the system choose a free port.
  if (gate->Bind(CTCPAddr(localIP, 0))) {
    NetRelease(std::move(gate));
    Finish();
    return false;
  }
  (void)gate->SetHandler(this, 0);
  (void)gate->SelectEvents(NET_MASK_READ);
  queryGate = std::move(gate);
  const u32 keepDeadline = deadline;
  Clear();
  deadline = keepDeadline;
  servers.reserve(list.size());
  for (const CTCPAddr& address : list) {
    TServerListEntry entry;
    if (!spareValues.empty()) {
      entry.values = std::move(spareValues.back());
      spareValues.pop_back();
    }
    entry.address = address;
    // Holds the key with the entry's index, so that sorting for the binary search in TakeReply
    // leaves servers in list order.
    byAddress.emplace_back(AddressKey(address), static_cast<u32>(servers.size()));
    servers.push_back(std::move(entry));
  }
  std::sort(byAddress.begin(), byAddress.end());
  // A direct start also passes through LISTING, so notify sees the same run of states as after
  // StartUpdate.
  if (state == EServerListState::IDLE) SetState(EServerListState::LISTING);
  SetState(EServerListState::QUERYING);
  // An empty list is a completed update: notify has already seen IDLE when true is returned.
  if (servers.empty()) {
    Finish();
    return true;
  }
  // Sends the first queries now, without waiting for the caller's next Think.
  Think(OsClockTicks());
  return true;
}

void CServerBrowser::Think() { Think(OsClockTicks()); }

void CServerBrowser::Think(u32 now) {
  if (state == EServerListState::IDLE) return;
  // The signed difference holds across the wrap of the tick count: with a deadline of 5 and now at
  // 0xFFFFFFFE it is -7, so not yet due.
  if (static_cast<i32>(now - deadline) >= 0) {
    Finish();
    return;
  }
  if (state != EServerListState::QUERYING || !queryGate) return;
  // Queries whose time ran out: asked again later, or given up.
  while (!sentOrder.empty() &&
         static_cast<i32>(now - sentOrder.front().first) >= static_cast<i32>(SERVER_LIST_QUERY_RETRY_MS)) {
    // Sends are appended with their time, so the oldest is in front and the loop can stop at the
    // first one that is not due.
    const u32 index = sentOrder.front().second;
    sentOrder.pop_front();
    TServerListEntry& entry = servers[index];
    // Answered meanwhile (a server has one query out at a time).
    if (!entry.waiting) continue;
    entry.waiting = false;
    --waitingCount;
    // tries was raised when the query was sent, so with a maximum of 3 the third silence is the
    // one that gives the server up.
    if (entry.tries < SERVER_LIST_QUERY_TRIES) {
      retries.push_back(index);
    } else {
      ++givenUp;
    }
  }
  // A failed send is counted like a lost query: the entry waits out its time and is then tried
  // again or given up.
  const auto send = [&](u32 index) {
    TServerListEntry& entry = servers[index];
    u32 sent = 0;
    (void)queryGate->SendTo(SERVER_LIST_STATUS_QUERY, sizeof(SERVER_LIST_STATUS_QUERY) - 1, sent, &entry.address, 0);
    ++entry.tries;
    entry.lastSent = now;
    entry.waiting = true;
    ++waitingCount;
    sentOrder.emplace_back(now, index);
  };
  // The tries again first, then the first tries in list order, as many as
  // may wait at once.
  while (!retries.empty() && waitingCount < SERVER_LIST_QUERIES_IN_FLIGHT) {
    const u32 index = retries.front();
    retries.pop_front();
    // A late reply may have arrived while the server stood in retries, and it then needs no
    // further query.
    if (!servers[index].answered) send(index);
  }
  while (nextToSend < servers.size() && waitingCount < SERVER_LIST_QUERIES_IN_FLIGHT) send(nextToSend++);
  // Every server answered or given up.
  if (answeredCount + givenUp >= servers.size()) Finish();
}

bool CServerBrowser::TakeReply(const u8* data, u32 length, const CNetAddr& from) {
  if (state != EServerListState::QUERYING || !data || from.GetFamily() != NET_FAMILY_INET) return false;
  CTCPAddr source;
  source.Assign(from);
  const u64 key = AddressKey(source);
  // Index 0 is the lowest a pair can have, so the search lands on the first entry with this key if
  // there is one.
  const auto found = std::lower_bound(byAddress.begin(), byAddress.end(), std::make_pair(key, 0u));
  // A datagram from an address that was not asked is ignored.
  if (found == byAddress.end() || found->first != key) return false;
  TServerListEntry& entry = servers[found->second];
  // A further reply from the same server replaces its values, but the server is counted only once
  // below.
  entry.values.Parse(reinterpret_cast<const char*>(data), length);
  if (!entry.answered) {
    entry.answered = true;
    ++answeredCount;
    // If the query had already timed out, Think has taken it off waitingCount, and lowering the
    // count again would make it wrong.
    if (entry.waiting) {
      entry.waiting = false;
      --waitingCount;
    }
  }
  return true;
}

void CServerBrowser::ReceiveReplies() {
  u8 buffer[SERVER_LIST_DATAGRAM_MAX];
  for (u32 round = 0; round < 4096 && queryGate; ++round) {
    CTCPAddr from;
    u32 received = 0;
    const TErrorId error = queryGate->ReceiveFrom(buffer, sizeof(buffer), received, &from, 0);
    if (error == ERR_NET_MSGSIZE) continue;
    if (error) break;
    (void)TakeReply(buffer, received, from);
  }
  // Ends the update as soon as the last server has answered, without waiting for the next Think.
  // It stands after the loop because Finish releases the gate being read.
  if (state == EServerListState::QUERYING && answeredCount == servers.size()) Finish();
}

void CServerBrowser::OnMasterEvent(const TNetEvent& event) {
  if (event.code == NET_EVENT_CONNECT) {
    if (event.error) {
      Finish();
      return;
    }
    u32 sent = 0;
    // A request that is only partly sent counts as a failure; the rest is not sent later.
    if (masterGate->SendTo(request.data(), static_cast<u32>(request.size()), sent, nullptr, 0) ||
        sent != request.size()) {
      Finish();
      return;
    }
    // The pending receive writes into this buffer, so it must not be resized before
    // NET_EVENT_RECEIVED. event.bytes then tells how much of it was filled.
    masterReply.assign(SERVER_LIST_MASTER_BYTES_MAX, 0);
    u32 received = 0;
    // Completes when the master closed (or the buffer is full).
    if (masterGate->ReceiveFrom(masterReply.data(), SERVER_LIST_MASTER_BYTES_MAX, received, nullptr, 0)) Finish();
    return;
  }
  if (event.code == NET_EVENT_RECEIVED) {
    // The list has to be copied out first, because StartQueries clears masterReply and releases
    // the master's gate.
    const std::vector<CTCPAddr> list =
        ParseServerListMasterReply(reinterpret_cast<const char*>(masterReply.data()), event.bytes);
    // The state is still LISTING, so StartQueries keeps the deadline from StartUpdate and stores
    // this value only as timeLimit.
    const u32 remaining = deadline - OsClockTicks();
    (void)StartQueries(list, remaining);
    return;
  }
  if (event.code == NET_EVENT_ERROR || event.code == NET_EVENT_CLOSE) {
    // A close before the receive completed carries no list.
    if (state == EServerListState::LISTING) Finish();
  }
}

int CServerBrowser::OnEvent(const TNetEvent* event) {
  if (!event || !event->gate) return 0;
  if (masterGate && event->gate == masterGate.get()) {
    OnMasterEvent(*event);
  } else if (queryGate && event->gate == queryGate.get() && event->code == NET_EVENT_READ) {
    ReceiveReplies();
  }
  return 0;
}

// --- The master --------------------------------------------------------------

CServerListMaster::CServerListMaster(u32 timeToLiveMs) : timeToLive(timeToLiveMs) {}

CServerListMaster::~CServerListMaster() {
  // A timer left behind would call back into a destroyed object.
  if (g_NetShell) g_NetShell->CancelTimers(this, MASTER_EXPIRE_TIMER);
  for (TClient& client : clients) NetRelease(std::move(client.gate));
  clients.clear();
  if (datagramGate) NetRelease(std::move(datagramGate));
  if (listenGate) NetRelease(std::move(listenGate));
}

// Opens a datagram gate for heartbeats and a stream gate for list requests on the same port
// number. The members are set only when both are ready, so a failure leaves them as they were.
TErrorId CServerListMaster::Start(u32 ip, u16 port) {
  auto datagram = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  if (TErrorId error = datagram->Bind(CTCPAddr(ip, port))) {
    NetRelease(std::move(datagram));
    return error;
  }
  auto listen = std::make_unique<CTCPGate>(NET_GATE_STREAM);
  TErrorId error = listen->Bind(CTCPAddr(ip, port));
  if (!error) error = listen->Listen();
  if (error) {
    NetRelease(std::move(datagram));
    NetRelease(std::move(listen));
    return error;
  }
  (void)datagram->SetHandler(this, 0);
  (void)datagram->SelectEvents(NET_MASK_READ);
  (void)listen->SetHandler(this, 0);
  (void)listen->SelectEvents(NET_MASK_ACCEPT);
  datagramGate = std::move(datagram);
  listenGate = std::move(listen);
  // OnEvent posts the timer again each time it fires, which makes the clean-up run about once a
  // second.
  if (g_NetShell) g_NetShell->PostTimer(this, 1000, MASTER_EXPIRE_TIMER);
  return nullptr;
}

void CServerListMaster::Expire(u32 now) {
  // With a timeToLive of 120000, a server last heard 120000 ms ago stays and one at 120001 goes.
  std::erase_if(known, [&](const TKnown& k) { return now - k.lastSeen > timeToLive; });
}

void CServerListMaster::TakeHeartbeat(const char* text, u32 length, u32 sourceIP, u32 now) {
  u16 port = 0;
  std::string game;
  bool ending = false;
  if (!ParseServerListHeartbeat(text, length, port, game, ending)) return;
  // One IP may run several servers, so IP and query port together identify one. The IP is the
  // datagram's sender and is not read from the text.
  auto found = std::find_if(known.begin(), known.end(),
                            [&](const TKnown& k) { return k.ip == sourceIP && k.port == port; });
  // An ending server leaves the list at once instead of staying until it expires.
  if (ending) {
    if (found != known.end()) known.erase(found);
    return;
  }
  if (found == known.end()) {
    // A full table turns away new servers, while known ones are still refreshed below.
    if (known.size() >= SERVER_LIST_SERVERS_MAX) return;
    known.push_back(TKnown{sourceIP, port, game, now});
  } else {
    found->game = game;
    found->lastSeen = now;
  }
}

std::string CServerListMaster::ListText(const std::string& gameName, u32 now) {
  // Servers may have run out since the last timer, and those must not be handed out.
  Expire(now);
  std::string text;
  for (const TKnown& k : known) {
    if (k.game != gameName) continue;
    const CTCPAddr address(k.ip, k.port);
    char line[32];
    u32 size = sizeof(line);
    u8 bytes[NET_SOCKADDR_SIZE];
    address.GetSockAddr(bytes);
    if (NetAddrToString(bytes, line, size)) continue;
    text += line;
    text += '\n';
  }
  return text;
}

void CServerListMaster::AcceptClient() {
  std::unique_ptr<CNetGate> accepted;
  if (listenGate->Accept(accepted) || !accepted) return;
  // Done before the count, so that connections past their time do not take a newcomer's place.
  DropStaleClients(OsClockTicks());
  if (clients.size() >= SERVER_LIST_CLIENTS_MAX) {
    NetRelease(std::move(accepted));
    return;
  }
  (void)accepted->SetHandler(this, 0);
  (void)accepted->SelectEvents(NET_MASK_READ | NET_MASK_WRITE | NET_MASK_CLOSE);
  TClient client;
  client.gate = std::move(accepted);
  client.accepted = OsClockTicks();
  clients.push_back(std::move(client));
}

void CServerListMaster::DropStaleClients(u32 now) {
  // Walks from the back, so that erasing moves only clients that have already been checked.
  for (size_t i = clients.size(); i-- > 0;) {
    // Measured from the accept and not from the last activity, so a client still being sent its
    // list is dropped too.
    if (now - clients[i].accepted < SERVER_LIST_CLIENT_MS) continue;
    NetRelease(std::move(clients[i].gate));
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Erasing invalidates references into clients, so a caller must not touch its TClient afterwards.
void CServerListMaster::DropClient(CNetGate* gate) {
  auto found = std::find_if(clients.begin(), clients.end(), [gate](const TClient& c) { return c.gate.get() == gate; });
  if (found == clients.end()) return;
  NetRelease(std::move(found->gate));
  clients.erase(found);
}

// Collects a request over one or more reads, builds the reply once, and sends it over as many
// write events as it takes.
void CServerListMaster::OnClientEvent(const TNetEvent& event) {
  auto found =
      std::find_if(clients.begin(), clients.end(), [&](const TClient& c) { return c.gate.get() == event.gate; });
  if (found == clients.end()) return;
  TClient& client = *found;
  if (event.code == NET_EVENT_CLOSE || event.code == NET_EVENT_ERROR) {
    DropClient(event.gate);
    return;
  }
  // Once the reply exists, further input is not read.
  if (event.code == NET_EVENT_READ && client.reply.empty()) {
    char buffer[MASTER_REQUEST_MAX];
    u32 received = 0;
    if (client.gate->ReceiveFrom(buffer, sizeof(buffer), received, nullptr, 0) || received == 0) {
      DropClient(event.gate);
      return;
    }
    client.received.append(buffer, received);
    // The limit applies to the sum of the reads: 500 bytes followed by 20 more end the connection.
    if (client.received.size() > MASTER_REQUEST_MAX) {
      DropClient(event.gate);
      return;
    }
    // Searched in the collected text, so a mark split between two reads is still found.
    if (client.received.find(LIST_FINAL) == std::string::npos) return;
    const std::string game =
        ServerListRequestedGame(client.received.data(), static_cast<u32>(client.received.size()));
    if (game.empty()) {
      DropClient(event.gate);
      return;
    }
    client.reply = ListText(game, OsClockTicks());
    // With no server to name, closing the connection is the whole answer.
    if (client.reply.empty()) {
      DropClient(event.gate);
      return;
    }
  }
  // Reached right after the request is complete and again on later write events, each time going
  // on from sentUpTo.
  if (!client.reply.empty() && client.sentUpTo < client.reply.size()) {
    u32 sent = 0;
    const u32 left = static_cast<u32>(client.reply.size() - client.sentUpTo);
    const TErrorId error = client.gate->SendTo(client.reply.data() + client.sentUpTo, left, sent, nullptr, 0);
    // A full send buffer is no failure; the client stays, and the next write event continues.
    if (error && error != ERR_NET_WOULDBLOCK) {
      DropClient(event.gate);
      return;
    }
    client.sentUpTo += sent;
    // All sent: the close ends the list.
    if (client.sentUpTo >= client.reply.size()) DropClient(event.gate);
  }
}

int CServerListMaster::OnEvent(const TNetEvent* event) {
  if (!event) return 0;
  if (!event->gate) {
    if (event->code == NET_EVENT_TIMER && event->userValue2 == MASTER_EXPIRE_TIMER) {
      Expire(OsClockTicks());
      DropStaleClients(OsClockTicks());
      if (g_NetShell) g_NetShell->PostTimer(this, 1000, MASTER_EXPIRE_TIMER);
    }
    return 0;
  }
  if (datagramGate && event->gate == datagramGate.get()) {
    if (event->code != NET_EVENT_READ) return 0;
    char buffer[SERVER_LIST_DATAGRAM_MAX];
    // The bound keeps a flood of heartbeats from holding up the other gates.
    for (u32 round = 0; round < 256; ++round) {
      CTCPAddr from;
      u32 received = 0;
      const TErrorId error = datagramGate->ReceiveFrom(buffer, sizeof(buffer), received, &from, 0);
      if (error == ERR_NET_MSGSIZE) continue;
      if (error) break;
      TakeHeartbeat(buffer, received, from.GetIP(), OsClockTicks());
    }
    return 0;
  }
  if (listenGate && event->gate == listenGate.get()) {
    if (event->code == NET_EVENT_ACCEPT) AcceptClient();
    return 0;
  }
  // Other gates are looked up among the clients, and an event for one that has already been
  // dropped is ignored there.
  OnClientEvent(*event);
  return 0;
}
