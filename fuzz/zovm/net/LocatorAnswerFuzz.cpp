// Feeds a series of datagrams to a searching game locator as its socket
// would deliver them. Input: records of [control] [length, 2 bytes
// little-endian] [datagram bytes]; control bit 7 lets the search's time run
// out first (a new search starts at once), bit 6 stops the search, the low
// six bits are the source's last address byte. The found list must stay
// within 256 games, one per game id, each with its source and a name
// terminated within its field.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "zovm/net/CNGameLocator.h"
#include "zovm/net/CSockGate.h"

namespace {

// Gates of a family without sockets: every send and receive fails quietly,
// so the input alone decides what the locator sees.
class CFuzzLocator final : public CNGameLocator {
 public:
  CFuzzLocator() : CNGameLocator(nullptr, nullptr) { datagramGate = CreateGate(NET_GATE_DATAGRAM); }
  std::unique_ptr<CNetGate> CreateGate(u8 kind) override { return std::make_unique<CSockGate>(kind, NET_FAMILY_IPX); }
  std::unique_ptr<CNetAddr> CreateAddr() override { return std::make_unique<CIPXAddr>(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzLocator locator;
  if (locator.StartSearch("", 1000)) __builtin_trap();
  size_t at = 0;
  while (at + 3 <= size) {
    const u8 control = data[at];
    u32 length = static_cast<u32>(data[at + 1] | data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = static_cast<u32>(size - at);
    if (control & 0x80) {
      TNetEvent timer;
      timer.code = NET_EVENT_TIMER;
      timer.userValue2 = LOCATOR_TIMER_ID;
      locator.OnEvent(&timer);
      if (locator.GetState() != ELocatorState::IDLE) __builtin_trap();
      (void)locator.StartSearch("", -1000);
    }
    if (control & 0x40) locator.StopSearch();
    (void)locator.TakeAnswer(data + at, length, std::make_unique<CTCPAddr>(0x7F000000u | (control & 0x3Fu), 40444));
    at += length;

    if (locator.GetFoundCount() > LOCATOR_FOUND_MAX) __builtin_trap();
    std::set<u32> ids;
    for (u32 i = 0; i < locator.GetFoundCount(); ++i) {
      const TFoundGame& game = locator.GetFound(i);
      if (!game.address || !ids.insert(game.GameId()).second) __builtin_trap();
      if (std::memchr(game.Name(), 0, 64) == nullptr) __builtin_trap();
    }
    if (locator.GetState() == ELocatorState::IDLE) (void)locator.StartSearch("", 1000);
  }
  return 0;
}
