// Feeds bytes to the load of a saved town hall as a saved game reaches it:
// the building's record, the inn index ("data", checked against the
// adventure's inns when the hall is of kind "Inn") and the busy flag. A hall
// that loads is saved, loaded into a fresh table and saved again to the same
// bytes; then it writes its map objects file attributes.
// Seeds: the saves of TownHallTest (ZV_WRITE_CORPUS=1), without script threads.
#include <cstddef>
#include <cstdint>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/KindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXTownHall.h"
#include "zovm/file/CShadowFile.h"

namespace {

bool TownHallIsInn(const CVXTownHall& hall) {
  const CVXScriptClass* c = hall.GetScriptClass();
  return c && c->IsKindOfName("Inn");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // Ended at exit, before the services it registered.
  static kinds_fuzz::TKindSaveProcess process;
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CVXTownHall* hall = kinds_fuzz::LoadKindRoundTrip<CVXTownHall>(data, size);
  if (hall) {
    // An inn keeps only the entry of the current map (2) or none.
    if (TownHallIsInn(*hall)) settle_fuzz::Check(hall->innIndex == TOWNHALL_NO_INN || hall->innIndex == 2);
    CStoreFile file;
    settle_fuzz::Check(hall->WriteXml(file) == nullptr);
    (void)hall->IsCommandEnabled(0);
    (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 300);
  }
  kinds_fuzz::DropKindHandles();
  return 0;
}
