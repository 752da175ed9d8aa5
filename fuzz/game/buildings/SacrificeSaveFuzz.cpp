// Feeds bytes to the load of a saved sacrifice or cover of mercy as a saved
// game reaches it: the script object's record, "consumecount", "empty",
// "throughput", the druid entries with their times, and the cover's
// protected units. One that loads is saved, loaded into a fresh table and
// saved again to the same bytes; then two druids of its own commit to it,
// four units stand around it, and it consumes, prunes, spreads its mist and
// (the cover) marks its side: a consumption takes no more than asked, never
// takes a druid below a tenth of its maximum and never heals; when the
// sacrifice goes, no druid serves it and no unit is marked by it.
// Seeds: the saves of SacrificeTest (ZV_WRITE_CORPUS=1), without script threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/objects/UnitKindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/objects/CVXDruid.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

using unitkinds_fuzz::Check;

void RegisterSacrificeFuzzClasses(CVXClassRegistry& registry) {
  unitkinds_fuzz::RegisterObjectClasses(registry);
  RegisterSacrificeClasses(registry);
}

CVXSacrifice* LoadSacrifice(const Bytes& bytes) {
  return static_cast<CVXSacrifice*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXSacrifice>(object) != nullptr; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // Ended at exit, before the services it registered.
  static unitkinds_fuzz::TUnitKindsWorld world(&RegisterSacrificeFuzzClasses);
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CVXSacrifice* sacrifice = LoadSacrifice(Bytes(data, data + size));
  if (sacrifice) {
    sacrifice = FuzzObjRecordRoundTrip(sacrifice, &LoadSacrifice, [](CVXSacrifice*) { FuzzDropHandleObjects(); });
  }
  if (sacrifice) {
    const THandle self = sacrifice->handle;
    const TPoint centre = sacrifice->Pos == g_NoPoint ? TPoint{1000, 1000} : sacrifice->Pos;
    std::vector<THandle> druids;
    for (i32 health : {90, 14}) {
      auto* druid = unitkinds_fuzz::PlaceUnit<CVXDruid>("UkDruid", 0, {centre.x + 60, centre.y}, health);
      if (!druid) continue;
      (void)sacrifice->AddDruid(*druid, sacrifice->NowTime() + 5000);
      Check(druid->sacrifice_handle == self);
      druids.push_back(druid->handle);
    }
    (void)unitkinds_fuzz::PlaceNeighbours(centre);
    for (const auto& [amount, time] : {std::pair{60, 800}, std::pair{-30, 1000}, std::pair{25, 40}}) {
      std::vector<i32> before;
      for (THandle h : druids) before.push_back(ObjectCast<CVXDruid>(HandleGet(h))->health);
      const i32 taken = sacrifice->Consume(amount, time);
      Check(taken >= 0 && taken <= std::max(0, amount));
      for (size_t i = 0; i < druids.size(); ++i) {
        const auto* druid = ObjectCast<CVXDruid>(HandleGet(druids[i]));
        Check(druid->health <= before[i]);
        Check(druid->health == before[i] || druid->health >= druid->maxhealth / 10);
      }
      if (HandleGet(self) != sacrifice) break;
    }
    sacrifice->Prune(sacrifice->NowTime());
    sacrifice->MistAction(7);
    (void)sacrifice->IsInvisibility();
    auto* cover = ObjectCast<CVXProtectiveSacrifice>(sacrifice);
    if (cover) cover->UpdateCoverOfMercy();
    const std::vector<u16> marked = cover ? cover->protectedUnits : std::vector<u16>{};
    (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 600);
    delete sacrifice;
    for (THandle h : druids) Check(ObjectCast<CVXDruid>(HandleGet(h))->sacrifice_handle != self);
    for (THandle h : marked) {
      if (const auto* unit = ObjectCast<CVXUnit>(HandleGet(h))) Check(!unit->HasFlag(UNITFLAG_PROTECTED));
    }
  }
  FuzzDropHandleObjects();
  return 0;
}
