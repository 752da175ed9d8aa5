// Feeds bytes to the squad list pool's saved form (all 1024 slots): a pool
// that loads holds every cursor within its list, saves, loads and saves
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/ai/AIShared.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input(data, data + size);
  const auto body = [](CVXPersistStream& s) { PersistSquadLists(s); };
  if (PersistLoad(input, body) == nullptr) {
    for (i32 i = 0; i < SQUAD_LIST_POOL_SIZE; ++i) {
      const TSquadListSlot* slot = SquadListGet(i);
      if (slot->cursor > slot->Size() || (!slot->InUse() && slot->squads)) std::abort();
    }
    const Bytes first = PersistSave(body);
    if (PersistLoad(first, body) != nullptr) std::abort();
    if (PersistSave(body) != first) std::abort();
  }
  ResetSquadLists();
  return 0;
}
