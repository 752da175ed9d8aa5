// Feeds bytes to the load of a saved ghost as a saved game reaches it: the
// unit's record and the death-magic thread. A ghost that loads is saved,
// loaded into a fresh table and saved again to the same bytes; then four
// units are set around it and its step runs three times: no unit falls
// below half its maximum health through it unless it stood lower already,
// and a unit bound to the ghost is freed when the ghost goes. Its threads
// run for a while between.
// Seeds: the saves of GhostTest (ZV_WRITE_CORPUS=1), without script threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/objects/UnitKindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/objects/CVXGhost.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

using unitkinds_fuzz::Check;

CVXGhost* LoadGhost(const Bytes& bytes) {
  return static_cast<CVXGhost*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXGhost>(object) != nullptr; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // Ended at exit, before the services it registered.
  static unitkinds_fuzz::TUnitKindsWorld world(&unitkinds_fuzz::RegisterObjectClasses);
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  // A load reads the shared values that still hold 0 (none here: defaults).
  g_GhostConstants = {};
  CVXGhost* ghost = LoadGhost(Bytes(data, data + size));
  if (ghost) ghost = FuzzObjRecordRoundTrip(ghost, &LoadGhost, [](CVXGhost*) { FuzzDropHandleObjects(); });
  if (ghost) {
    Check(g_GhostConstants.damage == GHOST_DEFAULT_DAMAGE);
    Check(g_GhostConstants.minHealthPercent == GHOST_DEFAULT_MIN_HEALTH_PERCENT);
    const THandle self = ghost->handle;
    const std::vector<THandle> around = unitkinds_fuzz::PlaceNeighbours(ghost->Pos);
    std::vector<i32> before;
    for (THandle h : around) before.push_back(ObjectCast<CVXUnit>(HandleGet(h))->health);
    for (i32 step = 0; step < 3; ++step) {
      const i32 victims = ghost->DeathMagicStep();
      Check(victims >= 0 && victims <= static_cast<i32>(around.size()));
      (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 300);
      if (HandleGet(self) != ghost) break;
    }
    for (size_t i = 0; i < around.size(); ++i) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(around[i]));
      if (!unit) continue;
      Check(unit->health >= std::min(before[i], unit->maxhealth / 2));
    }
    if (HandleGet(self) == ghost) {
      delete ghost;
      for (THandle h : around) {
        if (const auto* unit = ObjectCast<CVXUnit>(HandleGet(h))) Check(unit->damage_magic != self);
      }
    }
  }
  FuzzDropHandleObjects();
  return 0;
}
