// Feeds bytes as a found game's extra data: a path that decodes is a lobby
// game path and encodes back to the same bytes up to its terminating zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/frontend/NetLobby.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) return 0;
  TLobbyGame game;
  if (!DecodeLobbyGame(data, static_cast<u32>(size), game)) return 0;
  if (!IsLobbyGamePath(game.path)) std::abort();
  std::vector<u8> again;
  if (!EncodeLobbyGame(game, again)) std::abort();
  if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  return 0;
}
