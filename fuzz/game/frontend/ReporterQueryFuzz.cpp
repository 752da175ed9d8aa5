// A query datagram reaching the reporter of a hosted game. Input: one byte
// of player counts, the host name up to the first zero byte (raw, as a
// player may type it), then the query. The reply must fit one datagram,
// carry only the replies asked for, and its host name (cut to 63 bytes,
// without backslashes) must read back as set.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/frontend/GameServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t rest = size - 1;
  const char* zero = static_cast<const char*>(std::memchr(text, 0, rest));
  if (!zero) return 0;
  const std::string name(text, zero);
  const char* query = zero + 1;
  const u32 queryLength = static_cast<u32>(rest - (name.size() + 1));

  CGameServerReporting reporting;
  TServerSettings settings;
  settings.SetHostName(name.c_str());
  settings.currentPlayers = data[0] & 0x0F;
  settings.maxPlayers = data[0] >> 4;
  settings.fog = data[0] & 1;
  std::string reply = ServerListAnswer(reporting, query, queryLength);
  if (!reply.empty()) __builtin_trap();  // nothing hosted yet
  reporting.SetHostedGame(settings);
  reply = ServerListAnswer(reporting, query, queryLength);
  if (reply.size() > SERVER_LIST_DATAGRAM_MAX) __builtin_trap();
  CServerListValues values;
  values.Parse(reply.data(), static_cast<u32>(reply.size()));
  if (values.Has("hostname")) {
    const std::string shown = values.GetString("hostname", "");
    if (shown.size() > SERVER_LIST_NAME_MAX || shown != settings.hostName) __builtin_trap();
    if (values.GetInt("numplayers", -1) != settings.currentPlayers) __builtin_trap();
  }
  if (values.Has("rules") && values.GetInt("map", -1) != 0) __builtin_trap();
  // The reporter answers into strings it keeps from the last query: what
  // they held never shows.
  std::string kept = "\\stale\\answer";
  std::string part = "left over";
  ServerListAnswerInto(reporting, query, queryLength, kept, part);
  if (kept != reply) __builtin_trap();
  reporting.EndHostedGame();
  if (!ServerListAnswer(reporting, query, queryLength).empty()) __builtin_trap();
  return 0;
}
