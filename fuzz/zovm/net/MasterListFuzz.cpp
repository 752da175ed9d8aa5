// The master server's side and the browser's reading of its list. Input:
// lines (LF-separated) of heartbeats, each from a source address made of
// its length and first byte, then the same bytes read as a master's list.
// The master must list only what it took, each address once, and its list
// must read back whole; the browser's reading of any list keeps to its
// limit, one entry per address, every one with a port.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "zovm/net/ServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const u32 length = static_cast<u32>(size);

  const std::vector<CTCPAddr> list = ParseServerListMasterReply(text, length);
  if (list.size() > SERVER_LIST_SERVERS_MAX) __builtin_trap();
  std::set<std::pair<u32, u16>> seen;
  for (const CTCPAddr& address : list) {
    if (address.GetPort() == 0 || address.GetIP() == 0) __builtin_trap();
    if (!seen.insert({address.GetIP(), address.GetPort()}).second) __builtin_trap();
  }

  CServerListMaster master(1000);
  std::string game;
  size_t start = 0;
  u32 now = 0;
  while (start <= size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    const u32 lineLength = static_cast<u32>(end - start);
    const u32 source = 0x0A000000u | (lineLength << 8) | (lineLength ? data[start] : 0);
    master.TakeHeartbeat(text + start, lineLength, source, now);
    u16 port = 0;
    bool ending = false;
    std::string named;
    if (ParseServerListHeartbeat(text + start, lineLength, port, named, ending) && !ending) game = named;
    now += 100;
    start = end + 1;
  }
  const std::string requested = ServerListRequestedGame(text, length);
  for (const std::string& name : {game, requested}) {
    const std::string listed = master.ListText(name, now);
    const std::vector<CTCPAddr> back = ParseServerListMasterReply(listed.data(), static_cast<u32>(listed.size()));
    size_t lines = 0;
    for (char c : listed) lines += c == '\n';
    if (back.size() != lines || lines > master.GetServerCount()) __builtin_trap();
  }
  const std::string request = ServerListRequest(game.c_str());
  const std::string asked = ServerListRequestedGame(request.data(), static_cast<u32>(request.size()));
  if (!game.empty() && game.find('\\') == std::string::npos && asked != ServerListCleanText(game.c_str(), 64)) {
    __builtin_trap();
  }
  return 0;
}
