/*
 * Connects the game to the internet server list from both sides. When hosting, the reporter keeps
 * a settings record and turns it into backslash-separated key and value text whenever a query
 * arrives. When browsing, a shared browser asks the master for servers, is driven by a timer of
 * the net shell, and turns each answer back into a settings record. Both sides take the master's
 * address and the local address from one configuration, read once and then kept. The two
 * directions rely on the same keys and the same default record, so a change to either must be made
 * in both.
 */
#include "game/frontend/GameServerList.h"

#include <cstdio>
#include <cstring>

#include "game/frontend/ProgramVersion.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/NetErrors.h"

namespace {

constexpr u32 BROWSER_THINK_TIMER = 0x5e80;

// The configuration set by a caller and the one read from the file are kept apart, so that
// dropping the first brings back the second without reading the file again.
std::unique_ptr<TServerListConfig> g_ServerListConfigSet;
std::unique_ptr<TServerListConfig> g_ServerListConfigRead;
CGameServerBrowser* g_ServerBrowser = nullptr;
CGameServerReporting* g_ServerReporting = nullptr;

void AddInt(std::string& out, const char* key, i32 value) {
  out += '\\';
  out += key;
  out += '\\';
  out += std::to_string(value);
}

// The map field's first four bytes as a little-endian number.
i32 MapNumber(const TServerSettings& settings) {
  const auto* bytes = reinterpret_cast<const u8*>(settings.map);
  return static_cast<i32>(static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                          static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24);
}

}  // namespace

// The cleaned text is a separate string made before the field is wiped, so name may point at
// hostName itself, as it does in SetHostedGame. At most 63 bytes are copied into the zeroed 64,
// which leaves the terminator in place.
void TServerSettings::SetHostName(const char* name) {
  const std::string clean = ServerListCleanText(name, SERVER_LIST_NAME_MAX);
  std::memset(hostName, 0, sizeof(hostName));
  std::memcpy(hostName, clean.data(), clean.size());
}

// Each part is one byte of the word: 0x00010203 gives "1.02.03". Unlike FormatVersion, the build
// part is written even when it is zero, and GetServer compares this exact text.
std::string ServerVersionText(u32 version) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%02d.%02d", static_cast<int>((version >> 16) & 0xFF),
                static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
  return text;
}

std::string ServerBasicReply(const std::string& version) {
  return std::string("\\gamename\\") + SERVER_LIST_GAME + "\\gamever\\" + version + "\\location\\3";
}

std::string ServerInfoReply(const TServerSettings& settings, u16 hostPort) {
  char name[sizeof(settings.hostName)];
  std::memcpy(name, settings.hostName, sizeof(name));
  // The copy is cut at its last byte because a record filled by hand may have no terminator, and
  // the cleaning reads it as a C string.
  name[sizeof(name) - 1] = 0;
  // The name is cleaned once more: a record filled field by field may hold
  // a backslash.
  std::string out = "\\hostname\\" + ServerListCleanText(name, SERVER_LIST_NAME_MAX);
  AddInt(out, "hostport", hostPort);
  out += "\\gamemode\\openplaying";
  AddInt(out, "numplayers", settings.currentPlayers);
  AddInt(out, "maxplayers", settings.maxPlayers);
  return out;
}

std::string ServerRulesReply(const TServerSettings& s) {
  // A default record to compare with. Fields equal to it are left out to keep the reply short,
  // which works because GetServer also starts from a default record before it reads the values.
  const TServerSettings d;
  std::string out = "\\rules\\1";
  const auto differs = [&out](const char* key, i32 value, i32 fallback) {
    if (value != fallback) AddInt(out, key, value);
  };
  differs("wpop", s.wpop, d.wpop);
  differs("gtype", s.gameType, d.gameType);
  differs("gold", s.gold, d.gold);
  differs("speed", s.speed, d.speed);
  differs("season", s.season, d.season);
  differs("fog", s.fog, d.fog);
  differs("expl", s.exploration, d.exploration);
  differs("supp", s.sharedSupport, d.sharedSupport);
  differs("ctrl", s.sharedControl, d.sharedControl);
  differs("rmap", s.randomMap, d.randomMap);
  // A map field holding "abc" goes out as 6513249, that is 97 + 98 * 256 + 99 * 65536. It is sent
  // even when the field is empty, as 0.
  AddInt(out, "map", MapNumber(s));
  differs("size", s.size, d.size);
  differs("caves", s.caves, d.caves);
  differs("tents", s.tents, d.tents);
  differs("stone", s.stone, d.stone);
  differs("ruins", s.ruins, d.ruins);
  differs("outp", s.outposts, d.outposts);
  differs("vill", s.villages, d.villages);
  differs("strong", s.strongholds, d.strongholds);
  differs("wild", s.wild, d.wild);
  return out;
}

void ServerSettingsFromValues(const CServerListValues& values, TServerSettings& s) {
  s.SetHostName(values.GetString("hostname", s.hostName));
  s.maxPlayers = values.GetInt("maxplayers", s.maxPlayers);
  s.currentPlayers = values.GetInt("numplayers", s.currentPlayers);
  s.rules = values.GetInt("rules", 0) != 0 ? 1 : 0;
  if (!s.rules) return;
  // Turns any non-zero number into 1. A missing key yields the field's own value, so the field
  // keeps its setting.
  const auto flag = [&values](const char* key, u8& field) {
    field = static_cast<u8>(values.GetInt(key, field) != 0 ? 1 : 0);
  };
  s.wpop = values.GetInt("wpop", s.wpop);
  s.gameType = values.GetInt("gtype", s.gameType);
  s.gold = values.GetInt("gold", s.gold);
  s.speed = values.GetInt("speed", s.speed);
  s.season = values.GetInt("season", s.season);
  flag("fog", s.fog);
  flag("expl", s.exploration);
  flag("supp", s.sharedSupport);
  flag("ctrl", s.sharedControl);
  flag("rmap", s.randomMap);
  // Copied and cleaned before the field is wiped, since the fallback is the field itself. The
  // limit of one byte less than the field keeps a terminator.
  const std::string map = ServerListCleanText(values.GetString("map", s.map), sizeof(s.map) - 1);
  std::memset(s.map, 0, sizeof(s.map));
  std::memcpy(s.map, map.data(), map.size());
  s.size = values.GetInt("size", s.size);
  flag("caves", s.caves);
  flag("tents", s.tents);
  flag("stone", s.stone);
  flag("ruins", s.ruins);
  flag("outp", s.outposts);
  flag("vill", s.villages);
  flag("strong", s.strongholds);
  flag("wild", s.wild);
}

// --- Configuration -----------------------------------------------------------

TServerListConfig ReadServerListConfig(const char* path) {
  TServerListConfig config;
  CHashIni ini(16, 64);
  // Load and GetInt return an error, so a non-zero result means failure: here the defaults are
  // returned, and below the key's default stays.
  if (!path || ini.Load(path)) return config;
  i32 inGame = 0;
  if (!ini.GetInt("system", "GameSpyInGame", inGame)) config.inGame = inGame != 0;
  if (const char* master = ini.GetString("Network", "ServerListMaster")) {
    std::string text = master;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Leading and trailing blanks and tabs are dropped. A value made only of them becomes empty,
    // which counts as no master.
    size_t start = text.find_first_not_of(" \t");
    config.masterText = start == std::string::npos ? std::string() : text.substr(start);
  }
  return config;
}

const TServerListConfig& GetServerListConfig() {
  if (g_ServerListConfigSet) return *g_ServerListConfigSet;
  // Read once and kept, so later changes to the file have no effect while the program runs.
  if (!g_ServerListConfigRead) g_ServerListConfigRead = std::make_unique<TServerListConfig>(ReadServerListConfig());
  return *g_ServerListConfigRead;
}

void SetServerListConfig(const TServerListConfig* config) {
  // The caller's record is copied. Any reference that GetServerListConfig gave to an earlier set
  // record is invalid after this.
  g_ServerListConfigSet.reset(config ? new TServerListConfig(*config) : nullptr);
}

// Splits the text at its last colon, checks the port, then reads the host as a dotted number or
// looks it up as a name. The output is written only on success.
bool ResolveServerListMaster(const std::string& text, CTCPAddr& out) {
  if (text.empty() || text.size() > 255) return false;
  std::string host = text;
  u16 port = SERVER_LIST_MASTER_PORT;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    // With one to five digits, stoul cannot throw or overflow; values such as 70000 still pass
    // here and are refused by the range test below. A colon with nothing after it is refused too.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const unsigned long number = std::stoul(portText);
    if (number == 0 || number > 0xFFFF) return false;
    port = static_cast<u16>(number);
  }
  if (host.empty()) return false;
  u8 bytes[NET_SOCKADDR_SIZE];
  CTCPAddr address;
  address.GetSockAddr(bytes);
  // A non-zero result means the host is not a dotted number. The lookup then needs a running net
  // shell.
  if (NetStringToAddr(bytes, host.c_str())) {
    // A name: looked up once as the update starts.
    if (!g_NetShell || g_NetShell->GetHostByName(host.c_str(), bytes)) return false;
  }
  address.SetSockAddr(bytes);
  address.SetPort(port);
  if (address.GetIP() == 0) return false;
  out = address;
  return true;
}

// --- The shared browser ------------------------------------------------------

CGameServerBrowser::CGameServerBrowser()
    : browser(nullptr, nullptr), version(ServerVersionText(PROGRAM_VERSION)) {
  // The first timer is due at once; OnEvent posts each following one, so a single timer is pending
  // at a time.
  if (g_NetShell) g_NetShell->PostTimer(this, 0, BROWSER_THINK_TIMER);
}

CGameServerBrowser::~CGameServerBrowser() {
  // The net shell knows this object by its pointer, so pending timers must go before the object
  // does.
  if (g_NetShell) g_NetShell->CancelTimers(this, BROWSER_THINK_TIMER);
  browser.Cancel();
}

bool CGameServerBrowser::StartUpdate() {
  if (browser.IsUpdating()) return false;
  // The old list is dropped before the master is resolved, so a start that fails leaves an empty
  // list.
  browser.Clear();
  const TServerListConfig& config = GetServerListConfig();
  CTCPAddr master;
  if (!g_NetShell || !ResolveServerListMaster(config.masterText, master)) return false;
  browser.SetLocalIP(config.localIP);
  return browser.StartUpdate(master, SERVER_LIST_GAME, SERVER_LIST_UPDATE_MS);
}

bool CGameServerBrowser::GetServer(u32 index, TServerSettings& settings, std::unique_ptr<CTCPAddr>& address) const {
  // Cleared first, so the caller holds no address from an earlier call when this returns false.
  // The settings are left untouched in that case.
  address.reset();
  const TServerListEntry* entry = browser.GetServer(index);
  if (!entry || !entry->answered) return false;
  if (version != entry->values.GetString("gamever", "")) return false;
  settings = TServerSettings();
  ServerSettingsFromValues(entry->values, settings);
  address = std::make_unique<CTCPAddr>(entry->address);
  return true;
}

int CGameServerBrowser::OnEvent(const TNetEvent* event) {
  // Only this object's own timer is acted on, recognised by the value it was posted with.
  if (!event || event->gate || event->code != NET_EVENT_TIMER || event->userValue2 != BROWSER_THINK_TIMER) return 0;
  // Posted again whether or not an update runs, so the next update finds the timer already going.
  if (g_NetShell) g_NetShell->PostTimer(this, SERVER_LIST_THINK_MS, BROWSER_THINK_TIMER);
  if (browser.IsUpdating()) browser.Think();
  return 0;
}

CGameServerBrowser* AcquireServerBrowser() {
  if (!g_ServerBrowser) g_ServerBrowser = new CGameServerBrowser();
  ++g_ServerBrowser->references;
  return g_ServerBrowser;
}

void ReleaseServerBrowser() {
  // A release without a matching acquire does nothing, which keeps the unsigned count from
  // wrapping.
  if (!g_ServerBrowser || g_ServerBrowser->references == 0) return;
  if (--g_ServerBrowser->references > 0) return;
  delete g_ServerBrowser;
  g_ServerBrowser = nullptr;
}

CGameServerBrowser* GetServerBrowser() { return g_ServerBrowser; }

// --- The reporter ------------------------------------------------------------

CGameServerReporting::CGameServerReporting() = default;

CGameServerReporting::~CGameServerReporting() {
  // The ending has to be sent while the reporter still runs, so the game ends before the reporter
  // stops.
  EndHostedGame();
  reporter.Stop();
}

bool CGameServerReporting::Start() {
  const TServerListConfig& config = GetServerListConfig();
  CTCPAddr master;
  const bool hasMaster = ResolveServerListMaster(config.masterText, master);
  // Without a usable master the reporter still starts, with a null master; only a failure of its
  // own Start is passed on.
  reporter.SetMaster(hasMaster ? &master : nullptr);
  return reporter.Start(config.localIP, config.basePort, SERVER_LIST_GAME) == nullptr;
}

void CGameServerReporting::SetHostedGame(const TServerSettings& settings) {
  const bool wasHosting = hosting;
  record = settings;
  // Terminated first because SetHostName reads the field as a C string, and the record was copied
  // as the caller filled it.
  record.hostName[sizeof(record.hostName) - 1] = 0;
  record.SetHostName(record.hostName);
  hosting = true;
  // The master hears of a new game at once; changes wait for the next heartbeat.
  if (!wasHosting) reporter.Heartbeat();
}

void CGameServerReporting::EndHostedGame() {
  if (!hosting) return;
  // Sent while hosting is still true, so IsReporting answers true during the call.
  reporter.SendEnding();
  hosting = false;
}

void CGameServerReporting::SetFlag(u32 index, u8 value) {
  if (index < 8) flags[index] = value;
}

void CGameServerReporting::ReplyBasic(std::string& out) { out += ServerBasicReply(ServerVersionText(PROGRAM_VERSION)); }

void CGameServerReporting::ReplyInfo(std::string& out) { out += ServerInfoReply(record, reporter.GetPort()); }

void CGameServerReporting::ReplyRules(std::string& out) { out += ServerRulesReply(record); }

CGameServerReporting* StartServerReporting() {
  if (g_ServerReporting) return g_ServerReporting;
  if (!g_NetShell) return nullptr;
  auto reporting = std::make_unique<CGameServerReporting>();
  // The global is set only after a successful start. On failure the new reporter is deleted, and a
  // later call tries again.
  if (!reporting->Start()) return nullptr;
  g_ServerReporting = reporting.release();
  return g_ServerReporting;
}

CGameServerReporting* GetServerReporting() { return g_ServerReporting; }

void StopServerReporting() {
  // The destructor announces the end of a game that is still hosted. Deleting null does nothing,
  // so calling this twice is harmless.
  delete g_ServerReporting;
  g_ServerReporting = nullptr;
}
