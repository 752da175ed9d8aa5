// Feeds bytes to the load of the unit bonus map as a saved game reaches it:
// the count, then per record the unit's handle and the five values. A map
// that loads is saved, loaded into a map that held other records and saved
// again to the same bytes; then every record is removed with its own values
// (which must erase it unless a value was 1 or more and stays above 0) and
// added back.
#include <cstddef>
#include <cstdint>

#include "game/objects/CVXUnitBonuses.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CVXUnitBonuses loaded;
  if (PersistLoad(loaded, Bytes(data, data + size))) return 0;
  const Bytes saved = PersistSave(loaded);
  CVXUnitBonuses again;
  again.Add(1, TVXUnitBonuses(1, 2, 3, 4, 5));
  Check(PersistLoad(again, saved) == nullptr);
  Check(PersistSave(again) == saved);

  for (const auto& [handle, record] : loaded.Records()) {
    const TVXUnitBonuses copy = record;
    again.Remove(handle, copy);
    // Each value minus itself is 0: the record always goes.
    Check(again.Find(handle) == nullptr);
    again.Add(handle, copy);
    Check(again.Find(handle) && *again.Find(handle) == copy);
    again.Remove(handle, TVXUnitBonuses());
    if (const TVXUnitBonuses* left = again.Find(handle)) {
      Check(left->minattack >= 0 && left->maxattack >= 0 && left->maxhealth >= 0 && left->defense_slash >= 0 &&
            left->defense_pierce >= 0);
      // Summed in 64 bits: the values may be as large as a save holds.
      const i64 sum = i64{left->minattack} + left->maxattack + left->maxhealth + left->defense_slash +
                      left->defense_pierce;
      Check(sum > 0);
    }
  }
  return 0;
}
