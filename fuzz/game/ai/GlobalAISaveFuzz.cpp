// Feeds bytes to the AI's block of a save (VXAIPersist, sixteen player
// records without a map): a block that loads and passes its checks saves,
// loads and saves again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/ai/CVXGlobalAI.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CVXPlayer players[PLAYER_COUNT];
  const Bytes input(data, data + size);
  AIEnabled = 0;
  const TErrorId err = PersistLoad(input, [&](CVXPersistStream& s) { VXAIPersist(s, players); });
  if (!err && g_GlobalAI) {
    const Bytes first = PersistSave([&](CVXPersistStream& s) { VXAIPersist(s, players); });
    if (PersistLoad(first, [&](CVXPersistStream& s) { VXAIPersist(s, players); }) != nullptr) std::abort();
    const Bytes second = PersistSave([&](CVXPersistStream& s) { VXAIPersist(s, players); });
    if (first != second) std::abort();
    // The queries stay inside the records whatever the block held.
    for (i32 y = -200; y < 2000; y += 97) {
      for (i32 x = -200; x < 2000; x += 89) (void)g_GlobalAI->FindAreaNear(x, y, (x & 1) != 0, 1);
    }
  }
  DestroyGameAI(players);
  return 0;
}
