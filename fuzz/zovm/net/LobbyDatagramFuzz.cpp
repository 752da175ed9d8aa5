// Feeds datagrams into a host and a joiner. Input: records of [length, 2
// bytes little-endian] [the source's last address byte] [datagram bytes].
#include <cstdint>

#include "fuzz/zovm/net/LobbyFuzzShells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<CNGameShell> host = lobby_fuzz::FuzzHost();
  std::unique_ptr<CNGameShell> joiner = lobby_fuzz::FuzzJoiner();
  size_t at = 0;
  while (at + 3 <= size) {
    u32 length = static_cast<u32>(data[at] | data[at + 1] << 8);
    const CTCPAddr source(0x7F000000u | data[at + 2], 40444);
    at += 3;
    if (length > size - at) length = static_cast<u32>(size - at);
    host->FeedDatagram(data + at, length, source);
    joiner->FeedDatagram(data + at, length, source);
    at += length;
  }
  lobby_fuzz::FuzzCheckTable(*host);
  lobby_fuzz::FuzzCheckTable(*joiner);
  return 0;
}
