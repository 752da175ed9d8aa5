#pragma once

#include <memory>
#include <string>

#include "zovm/net/CNetAddr.h"
#include "zovm/net/ServerList.h"

// The game's side of the internet server list: the settings a hosted game
// advertises, its replies to the list's queries, the process-wide browser
// the list pages share and the process-wide reporter of the game hosted.

// The word the list knows this game by, and the first port the reporter tries.
inline constexpr char SERVER_LIST_GAME[] = "dunmarrow";
inline constexpr u16 SERVER_LIST_BASE_PORT = 8000;
// A browser's update ends after this long at the latest.
inline constexpr u32 SERVER_LIST_UPDATE_MS = 8000;
// The browser's think interval.
inline constexpr u32 SERVER_LIST_THINK_MS = 10;
// The master's port when "ServerListMaster" names none.
inline constexpr u16 SERVER_LIST_MASTER_PORT = 28900;
// The longest host name (bytes, without its terminator).
inline constexpr u32 SERVER_LIST_NAME_MAX = 63;

// The game settings as advertised, each field with its default.
struct TServerSettings {
  char hostName[64] = {};
  i32 maxPlayers = 0;
  i32 currentPlayers = 0;
  i32 rules = 0;
  i32 wpop = 2;
  i32 gameType = 1;
  i32 gold = 0;
  i32 speed = 0;
  i32 season = 1;
  u8 fog = 1;
  u8 exploration = 1;
  u8 sharedSupport = 1;
  u8 sharedControl = 1;
  u8 randomMap = 1;
  char map[65] = {};
  i32 size = 2;
  u8 caves = 1;
  u8 tents = 1;
  u8 stone = 1;
  u8 ruins = 1;
  u8 outposts = 1;
  u8 villages = 1;
  u8 strongholds = 1;
  u8 wild = 1;

  // The host name, without backslashes or control characters and cut to 63
  // bytes at whole characters.
  void SetHostName(const char* name);
};

// "%d.%02d.%02d" of the version word's bits 16-23, 8-15 and 0-7.
std::string ServerVersionText(u32 version);

// The replies of a reported game ("players" is empty).
std::string ServerBasicReply(const std::string& version);
std::string ServerInfoReply(const TServerSettings& settings, u16 hostPort);
// "\rules\1", the fields that differ from their defaults in record order,
// "\map\" always (the map field's first four bytes as a little-endian number).
std::string ServerRulesReply(const TServerSettings& settings);

// A server's answer as a record: the host name and both player counts
// (the record's values as fallbacks); "rules" (fallback 0) sets the rules
// flag, and only a non-zero one reads the other fields, each with the
// record's value as fallback.
void ServerSettingsFromValues(const CServerListValues& values, TServerSettings& settings);

// What "Config.ini" says about the list.
struct TServerListConfig {
  // "GameSpyInGame" of section "system": the lobby's internet button shows the list.
  bool inGame = false;
  // "ServerListMaster" of section "Network" ("a.b.c.d:port" or "name:port";
  // the port 28900 when none is given); empty: no master, no list.
  std::string masterText;
  // The address this machine's list sockets bind (host order; 0 for any),
  // and the reporter's first port.
  u32 localIP = 0;
  u16 basePort = SERVER_LIST_BASE_PORT;

  bool HasMaster() const { return !masterText.empty(); }
  // The lobby's internet button works only with both.
  bool Enabled() const { return inGame && HasMaster(); }
};
// Reads the keys from "Config.ini" (a missing file or key: the defaults).
TServerListConfig ReadServerListConfig(const char* path = "Config.ini");
// The configuration in use: read from "Config.ini" at the first call, unless
// one was set (tests and tools set theirs; null goes back to the file's).
const TServerListConfig& GetServerListConfig();
void SetServerListConfig(const TServerListConfig* config);
// The master's address; false when the text names none that resolves.
bool ResolveServerListMaster(const std::string& text, CTCPAddr& out);

// The browser the list pages share.
class CGameServerBrowser : public CNetCallback {
  ZV_CLASS(CGameServerBrowser, CNetCallback)

 public:
  CGameServerBrowser();
  ~CGameServerBrowser() override;
  CGameServerBrowser(const CGameServerBrowser&) = delete;
  CGameServerBrowser& operator=(const CGameServerBrowser&) = delete;

  // Nothing while updating; otherwise clears the list and asks the master
  // of the configuration. False when no update could start.
  bool StartUpdate();
  bool IsUpdating() const { return browser.IsUpdating(); }
  u32 Count() const { return browser.GetCount(); }
  // False past the list, for a server that has not answered and for one of
  // another version; otherwise the record (from the default record) and the
  // server's address.
  bool GetServer(u32 index, TServerSettings& settings, std::unique_ptr<CTCPAddr>& address) const;
  int OnEvent(const TNetEvent* event) override;

  u32 references = 0;

 private:
  CServerBrowser browser;
  std::string version;
};

// The process-wide browser: made at the first acquire, destroyed with the
// last release.
CGameServerBrowser* AcquireServerBrowser();
void ReleaseServerBrowser();
// The browser while one exists (null otherwise).
CGameServerBrowser* GetServerBrowser();

// The reporter of the game this machine hosts. It answers queries and
// heartbeats the master only while a game is hosted.
class CGameServerReporting : public IServerReportSource {
 public:
  CGameServerReporting();
  ~CGameServerReporting() override;

  // Binds the query port of the configuration; false when none is free.
  bool Start();
  bool IsRunning() const { return reporter.IsRunning(); }
  u16 GetPort() const { return reporter.GetPort(); }

  // A game is hosted from now on (its settings), or its settings changed.
  void SetHostedGame(const TServerSettings& settings);
  // The hosted game ended: the master hears so, queries go unanswered.
  void EndHostedGame();
  bool IsHosting() const { return hosting; }
  const TServerSettings& GetSettings() const { return record; }
  void SetFirstValue(i32 value) { record.maxPlayers = value; }
  // One of the eight further flags (index 0 to 7; others are ignored).
  void SetFlag(u32 index, u8 value);
  u8 GetFlag(u32 index) const { return index < 8 ? flags[index] : 0; }

  bool IsReporting() override { return hosting; }
  void ReplyBasic(std::string& out) override;
  void ReplyInfo(std::string& out) override;
  void ReplyRules(std::string& out) override;
  void ReplyPlayers(std::string& out) override {}

 private:
  CServerReporter reporter{this};
  TServerSettings record;
  u8 flags[8] = {};
  bool hosting = false;
};

// The process-wide reporter, started at the first call (it runs until
// StopServerReporting, at the latest the program's end). Null when no
// network shell runs or no port is free.
CGameServerReporting* StartServerReporting();
CGameServerReporting* GetServerReporting();
void StopServerReporting();
