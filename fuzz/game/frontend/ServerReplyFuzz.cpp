// A server's status answer as the internet list's browser takes it: the
// key/value text, the advertised settings made from it (the version filter
// first), the page's row and details. The record must keep a terminated host
// name of at most 63 bytes without backslashes, flags of 0 or 1 and a
// terminated map name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/frontend/CUIGameSpyServerList.h"
#include "game/frontend/GameServerList.h"
#include "game/frontend/ProgramVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > SERVER_LIST_DATAGRAM_MAX) return 0;
  CServerListValues values;
  values.Parse(reinterpret_cast<const char*>(data), static_cast<u32>(size));
  const bool thisVersion = ServerVersionText(PROGRAM_VERSION) == values.GetString("gamever", "");
  TServerSettings settings;
  ServerSettingsFromValues(values, settings);
  const size_t nameLength = strnlen(settings.hostName, sizeof(settings.hostName));
  if (nameLength > SERVER_LIST_NAME_MAX) __builtin_trap();
  if (std::memchr(settings.hostName, '\\', nameLength)) __builtin_trap();
  if (strnlen(settings.map, sizeof(settings.map)) >= sizeof(settings.map)) __builtin_trap();
  for (u8 flag : {settings.fog, settings.exploration, settings.sharedSupport, settings.sharedControl,
                  settings.randomMap, settings.caves, settings.tents, settings.stone, settings.ruins,
                  settings.outposts, settings.villages, settings.strongholds, settings.wild}) {
    if (flag > 1) __builtin_trap();
  }
  if (!settings.rules && (settings.gold != 0 || settings.size != 2 || settings.wpop != 2)) __builtin_trap();
  char row[128];
  std::snprintf(row, sizeof(row), "%s  %d/%d", settings.hostName, settings.currentPlayers, settings.maxPlayers);
  const std::string details = ServerDetailsText(settings);
  if (details.empty() || (thisVersion && row[0] == 0 && nameLength != 0)) __builtin_trap();
  return 0;
}
