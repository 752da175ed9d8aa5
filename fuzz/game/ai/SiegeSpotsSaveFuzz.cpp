// Feeds bytes to the saved siege places (PersistSiegeSpots) over a map of
// three settlement slots: a cache that loads keeps every spot on the map and
// saves, loads and saves again to the same bytes; one refused leaves the
// cache as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "game/ai/SiegeSpots.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static u32 checksum = 0;
  static CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  static std::unique_ptr<CVXMap> map = [] {
    auto made = std::make_unique<CVXMap>(2048);
    made->GetSettlements().clear();
    made->GetSettlements().resize(3);
    return made;
  }();
  g_CurrentMap = map.get();
  ResetSiegeSpotCache(1);
  const Bytes input(data, data + size);
  const auto persist = [](CVXPersistStream& s) { PersistSiegeSpots(s); };
  if (PersistLoad(input, persist) != nullptr) {
    if (GetSiegeSpotCacheSize() != 1) std::abort();
  } else {
    if (GetSiegeSpotCacheSize() != 3) std::abort();
    for (i32 i = 0; i < 3; ++i) {
      const SiegeSpotList* spots = GetSiegeSpots(i);
      if (!spots) continue;
      for (const SiegeSpot& spot : *spots) {
        if (!TPoint{spot.x, spot.y}.IsInRect(map->GetBounds())) std::abort();
      }
    }
    const Bytes first = PersistSave(persist);
    if (PersistLoad(first, persist) != nullptr) std::abort();
    if (PersistSave(persist) != first) std::abort();
  }
  ResetSiegeSpotCache(0);
  g_CurrentMap = nullptr;
  return 0;
}
