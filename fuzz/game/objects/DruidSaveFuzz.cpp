// Feeds bytes to the load of a saved druid as a saved game reaches it: the
// three handles ("sacrifice_handle", "stonehenge_handle", "last_attacker")
// and the unit's record. A druid that loads is saved, loaded into a fresh
// table and saved again to the same bytes; then four units are set around
// it and its searches run in every mode: each answers no unit or a live unit
// that is not the druid, and the heal search's answer misses health. Its
// handles are read as the scripts read them, it is attacked and its threads
// run for a while.
// Seeds: the saves of DruidTest (ZV_WRITE_CORPUS=1), without script threads.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/objects/UnitKindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/objects/CVXDruid.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

using unitkinds_fuzz::Check;

CVXDruid* LoadDruid(const Bytes& bytes) {
  return static_cast<CVXDruid*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXDruid>(object) != nullptr; }));
}

// A search's answer: none, or a live unit other than the druid.
CVXUnit* CheckFound(const CVXDruid& druid, THandle found) {
  if (found == HANDLE_NONE) return nullptr;
  auto* unit = ObjectCast<CVXUnit>(HandleGet(found));
  Check(unit && unit != &druid && !unit->IsDead());
  return unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // Ended at exit, before the services it registered.
  static unitkinds_fuzz::TUnitKindsWorld world(&unitkinds_fuzz::RegisterObjectClasses);
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CVXDruid* druid = LoadDruid(Bytes(data, data + size));
  if (druid) druid = FuzzObjRecordRoundTrip(druid, &LoadDruid, [](CVXDruid*) { FuzzDropHandleObjects(); });
  if (druid) {
    const THandle self = druid->handle;
    TPoint centre{0, 0};
    druid->GetMapPos(centre);
    (void)unitkinds_fuzz::PlaceNeighbours(centre);
    if (CVXUnit* patient = CheckFound(*druid, druid->FindPatientOrPeer(DRUID_MODE_HEAL, 0))) {
      Check(patient->health < patient->maxhealth);
    }
    for (i32 mode : {DRUID_MODE_TEACH, 3, -7}) (void)CheckFound(*druid, druid->FindPatientOrPeer(mode, 700));
    for (i32 level : {0, 5, 1000}) (void)CheckFound(*druid, druid->FindUnitBelowLevel(level, 700));
    THandle sacrifice = HANDLE_NONE;
    druid->GetSacrifice(sacrifice);
    Check(sacrifice == druid->sacrifice_handle);
    (void)druid->IsCommandEnabled(1);
    druid->OnAttacked(nullptr);
    Check(druid->last_attacker == HANDLE_NONE);
    (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 600);
    Check(HandleGet(self) == nullptr || HandleGet(self) == druid);
  }
  FuzzDropHandleObjects();
  return 0;
}
