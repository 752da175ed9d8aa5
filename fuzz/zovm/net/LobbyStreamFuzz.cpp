// Feeds stream bytes into a host (from one of its joined players) or into a
// joiner (from its host), as the connection would deliver them. Input: one
// byte choosing the receiver (bit 0: joiner; bits 1-2: the host's sending
// slot, 1 to 3), then the stream.
#include <cstdint>

#include "fuzz/zovm/net/LobbyFuzzShells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  const bool joiner = data[0] & 1;
  std::unique_ptr<CNGameShell> shell = joiner ? lobby_fuzz::FuzzJoiner() : lobby_fuzz::FuzzHost();
  const i32 slot = 1 + ((data[0] >> 1) & 3) % 3;
  shell->FeedStream(slot, data + 1, static_cast<u32>(size - 1));
  lobby_fuzz::FuzzCheckTable(*shell);
  return 0;
}
