#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"

class CNetGate;

// The internet server list: hosts report their games to a master server by
// heartbeat datagrams and answer status queries with key/value texts
// ("\key\value\key\value..."); a browser asks the master for the list of
// addresses ("a.b.c.d:port" lines over a stream connection) and then every
// server for its status. The master of tools/zmaster speaks the same.

// The largest datagram of the list's protocol (queries and replies).
inline constexpr u32 SERVER_LIST_DATAGRAM_MAX = 1400;
// A master's list is read up to this size; the servers past this count are dropped.
inline constexpr u32 SERVER_LIST_MASTER_BYTES_MAX = 65536;
inline constexpr u32 SERVER_LIST_SERVERS_MAX = 4096;
// Heartbeats go out this often while a game is reported.
inline constexpr u32 SERVER_LIST_HEARTBEAT_MS = 60000;
// A browser's query waits this long for its answer before it goes again
// (at most SERVER_LIST_QUERY_TRIES times); at most this many wait at once.
inline constexpr u32 SERVER_LIST_QUERY_RETRY_MS = 1000;
inline constexpr u32 SERVER_LIST_QUERY_TRIES = 3;
inline constexpr u32 SERVER_LIST_QUERIES_IN_FLIGHT = 256;
// A master serves at most this many list connections at once, each for at
// most this long.
inline constexpr u32 SERVER_LIST_CLIENTS_MAX = 64;
inline constexpr u32 SERVER_LIST_CLIENT_MS = 10000;
// The query a browser sends each server.
inline constexpr char SERVER_LIST_STATUS_QUERY[] = "\\status\\";

// The pairs of a key/value text. Keys are looked up case-sensitively; the
// first of a repeated key counts. A text with an odd number of fields keeps
// the last key with an empty value.
class CServerListValues {
 public:
  // Replaces the pairs with those of the text (length bytes, no terminator needed).
  void Parse(const char* text, u32 length);
  void Clear() { pairs.clear(); }
  bool Has(const char* key) const { return Find(key) != nullptr; }
  // The value, or fallback when the key is missing.
  const char* GetString(const char* key, const char* fallback) const;
  // The value read as a decimal number (a leading sign; digits after it up to
  // the first other character), or fallback when the key is missing or
  // holds no digits. Values past 32 bits are held to its range.
  i32 GetInt(const char* key, i32 fallback) const;
  u32 GetCount() const { return static_cast<u32>(pairs.size()); }

 private:
  const std::string* Find(const char* key) const;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// A text as a value of a key/value text: backslashes, which would split it,
// and control characters are left out; at most maxBytes bytes are kept, cut
// before a UTF-8 sequence that would not fit whole.
std::string ServerListCleanText(const char* text, u32 maxBytes);

// The addresses of a master's list: one "a.b.c.d:port" a line (LF or CR LF);
// blank lines are skipped, a line that is not an address with a port other
// than 0 is skipped, an address listed twice counts once, and at most
// SERVER_LIST_SERVERS_MAX are taken.
std::vector<CTCPAddr> ParseServerListMasterReply(const char* text, u32 length);
// The request a browser sends a master: "\list\\gamename\<game>\final\".
std::string ServerListRequest(const char* gameName);
// The game a list request asks for; empty when the text is no list request.
std::string ServerListRequestedGame(const char* text, u32 length);
// A heartbeat: "\heartbeat\<port>\gamename\<game>", with "\statechanged\2"
// when the game is no longer reported.
std::string ServerListHeartbeat(u16 queryPort, const char* gameName, bool ending);
// A heartbeat's query port and game; false when the text is none.
bool ParseServerListHeartbeat(const char* text, u32 length, u16& queryPort, std::string& gameName, bool& ending);

// What a reporter says about its game. Each reply writes its text into out
// (empty on entry).
class IServerReportSource {
 public:
  virtual ~IServerReportSource() = default;
  // False while nothing is hosted: queries go unanswered, no heartbeats leave.
  virtual bool IsReporting() = 0;
  virtual void ReplyBasic(std::string& out) = 0;
  virtual void ReplyInfo(std::string& out) = 0;
  virtual void ReplyRules(std::string& out) = 0;
  virtual void ReplyPlayers(std::string& out) = 0;
};

// The reply to one query datagram: each of "basic", "info", "rules" and
// "players" among its fields adds that reply, in the query's order;
// "status" adds all four. Empty when none is asked for or when the source
// does not report. Only whole replies are sent: the first that would take
// the answer past SERVER_LIST_DATAGRAM_MAX ends it before itself.
std::string ServerListAnswer(IServerReportSource& source, const char* query, u32 length);
// The same into reply, with part as working room: callers answering query
// after query keep both and take no new storage each time.
void ServerListAnswerInto(IServerReportSource& source, const char* query, u32 length, std::string& reply,
                          std::string& part);

// A reporter answers one source address at most this many times in a
// second: queries are small and replies large, so a reporter answering
// every query would multiply a flood sent under a forged source address.
// At most SERVER_LIST_LIMITED_SOURCES sources are counted at once.
inline constexpr u32 SERVER_LIST_REPLIES_PER_SECOND = 16;
inline constexpr u32 SERVER_LIST_LIMITED_SOURCES = 1024;

// The replies given per source address, counted in windows of a second from
// each source's first reply in them.
class CServerReplyLimit {
 public:
  explicit CServerReplyLimit(u32 repliesPerSecond = SERVER_LIST_REPLIES_PER_SECOND) : perSecond(repliesPerSecond) {}
  // Whether a reply may go to ip at now (ms, wrapping); counts it when it
  // may. A new source while every counted one is inside its second (a flood
  // from many addresses) is refused.
  bool Allow(u32 ip, u32 now);
  void SetPerSecond(u32 repliesPerSecond) { perSecond = repliesPerSecond; }
  u32 GetPerSecond() const { return perSecond; }

 private:
  struct TSource {
    u32 ip = 0;
    u32 windowStart = 0;
    u32 count = 0;
  };
  u32 perSecond;
  std::vector<TSource> sources;
};

// Answers the queries that reach its datagram port (within its reply limit)
// and sends heartbeats to the master (when one is set) while the source
// reports.
class CServerReporter : public CNetCallback {
  ZV_CLASS(CServerReporter, CNetCallback)

 public:
  explicit CServerReporter(IServerReportSource* source);
  ~CServerReporter() override;
  CServerReporter(const CServerReporter&) = delete;
  CServerReporter& operator=(const CServerReporter&) = delete;

  // Binds the datagram port: basePort on bindIP (host order, 0 for every
  // address) or, while that is taken, one of the nine after it.
  [[nodiscard]] TErrorId Start(u32 bindIP, u16 basePort, const char* gameName);
  void Stop();
  // The master heartbeats go to (null: none).
  void SetMaster(const CTCPAddr* master);
  // A heartbeat now (when reporting), and from then on every interval.
  void Heartbeat();
  // The end of the report: a last heartbeat saying so.
  void SendEnding();

  int OnEvent(const TNetEvent* event) override;

  u16 GetPort() const { return port; }
  bool IsRunning() const { return gate != nullptr; }
  u32 GetAnswered() const { return answered; }
  // Queries left unanswered for their source's reply limit.
  u32 GetRefused() const { return refused; }
  CServerReplyLimit& ReplyLimit() { return limit; }

 private:
  void ReceiveQueries();
  void SendTo(const std::string& text, const CNetAddr& to);

  IServerReportSource* source;
  std::unique_ptr<CNetGate> gate;
  std::unique_ptr<CTCPAddr> master;
  std::string gameName;
  u16 port = 0;
  u32 answered = 0;
  u32 refused = 0;
  CServerReplyLimit limit;
  std::string answerScratch;
  std::string partScratch;
  bool wasReporting = false;
};

// One server of a browser's list.
struct TServerListEntry {
  CTCPAddr address;
  CServerListValues values;
  bool answered = false;
  bool waiting = false;  // a query is out and its time has not run out
  u32 tries = 0;
  u32 lastSent = 0;
};

// Browser states (the owner's notification carries the new one).
enum class EServerListState : u8 { IDLE = 0, LISTING = 1, QUERYING = 2 };

class CServerBrowser;
// Told of every change of state; the update is over at IDLE.
using TServerListNotify = void (*)(CServerBrowser* browser, EServerListState state, void* data);

// Lists the servers of a master: asks the master for the addresses over a
// stream connection, then every server for its status over one datagram
// socket. The update ends when every server answered, or at its time limit.
class CServerBrowser : public CNetCallback {
  ZV_CLASS(CServerBrowser, CNetCallback)

 public:
  CServerBrowser(TServerListNotify notify, void* data);
  ~CServerBrowser() override;
  CServerBrowser(const CServerBrowser&) = delete;
  CServerBrowser& operator=(const CServerBrowser&) = delete;

  // The address the browser's sockets bind (host order; 0 for any).
  void SetLocalIP(u32 ip) { localIP = ip; }
  // Starts an update from the master (clearing the list); nothing while one
  // runs. False when it cannot start (then the state stays IDLE).
  bool StartUpdate(const CTCPAddr& masterAddress, const char* gameName, u32 timeLimitMs);
  // Starts the queries of an update from a list already known.
  bool StartQueries(const std::vector<CTCPAddr>& servers, u32 timeLimitMs);
  // Sends the queries due and ends the update at its time limit (now in ms
  // of OsClockTicks; without it, the clock's time). Called every few
  // milliseconds while updating.
  void Think(u32 now);
  void Think();
  // Ends a running update at once.
  void Cancel();
  void Clear();

  bool IsUpdating() const { return state != EServerListState::IDLE; }
  EServerListState GetState() const { return state; }
  u32 GetCount() const { return static_cast<u32>(servers.size()); }
  // Null past the list.
  const TServerListEntry* GetServer(u32 index) const { return index < servers.size() ? &servers[index] : nullptr; }
  u32 GetAnsweredCount() const { return answeredCount; }

  // One datagram from a server: its answer, when from a listed address.
  bool TakeReply(const u8* data, u32 length, const CNetAddr& from);

  int OnEvent(const TNetEvent* event) override;

 private:
  void SetState(EServerListState next);
  void OnMasterEvent(const TNetEvent& event);
  void ReceiveReplies();
  void Finish();
  void DropMaster();

  TServerListNotify notify;
  void* notifyData;
  EServerListState state = EServerListState::IDLE;
  u32 localIP = 0;
  std::vector<TServerListEntry> servers;
  // Emptied value tables of former entries, taken again by the next list.
  std::vector<CServerListValues> spareValues;
  std::vector<std::pair<u64, u32>> byAddress;  // sorted (address, index)
  u32 answeredCount = 0;
  u32 nextToSend = 0;
  // Queries out, in the order they left (they run out in that order), the
  // servers to ask again, and how many are waiting or given up.
  std::deque<std::pair<u32, u32>> sentOrder;  // (time sent, index)
  std::deque<u32> retries;
  u32 waitingCount = 0;
  u32 givenUp = 0;
  u32 deadline = 0;
  u32 timeLimit = 0;
  std::unique_ptr<CNetGate> masterGate;
  std::unique_ptr<CNetGate> queryGate;
  std::string request;
  std::vector<u8> masterReply;
};

// The master: keeps the servers that send heartbeats (by the heartbeat's
// source address and the query port it names), forgets those silent for its
// time to live and those saying they end, and answers a list request on its
// stream port with the servers of the game asked for, then closes. A
// connection is served for SERVER_LIST_CLIENT_MS at most.
class CServerListMaster : public CNetCallback {
  ZV_CLASS(CServerListMaster, CNetCallback)

 public:
  explicit CServerListMaster(u32 timeToLiveMs = 5 * 60 * 1000);
  ~CServerListMaster() override;
  CServerListMaster(const CServerListMaster&) = delete;
  CServerListMaster& operator=(const CServerListMaster&) = delete;

  // Binds the datagram (heartbeats) and stream (lists) ports, both port on ip.
  [[nodiscard]] TErrorId Start(u32 ip, u16 port);
  // One heartbeat from source (at now, ms).
  void TakeHeartbeat(const char* text, u32 length, u32 sourceIP, u32 now);
  // The list of a game as the master sends it.
  std::string ListText(const std::string& gameName, u32 now);
  u32 GetServerCount() const { return static_cast<u32>(known.size()); }
  u32 GetClientCount() const { return static_cast<u32>(clients.size()); }
  // Drops the connections older than SERVER_LIST_CLIENT_MS (now in ms), so
  // connections that never ask cannot hold the master's few places.
  void DropStaleClients(u32 now);

  int OnEvent(const TNetEvent* event) override;

 private:
  struct TKnown {
    u32 ip = 0;
    u16 port = 0;
    std::string game;
    u32 lastSeen = 0;
  };
  struct TClient {
    std::unique_ptr<CNetGate> gate;
    std::string received;
    std::string reply;
    u32 sentUpTo = 0;
    u32 accepted = 0;
  };
  void Expire(u32 now);
  void AcceptClient();
  void OnClientEvent(const TNetEvent& event);
  void DropClient(CNetGate* gate);

  u32 timeToLive;
  std::unique_ptr<CNetGate> datagramGate;
  std::unique_ptr<CNetGate> listenGate;
  std::vector<TKnown> known;
  std::vector<TClient> clients;
};
