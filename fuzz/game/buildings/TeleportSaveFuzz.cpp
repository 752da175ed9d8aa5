// Feeds bytes to the load of a saved teleport as a saved game reaches it:
// the building's record, the destination handle and the traversed mask. A
// teleport that loads takes its exit vector from its class, is saved, loaded
// into a fresh table and saved again to the same bytes; then its destination
// is followed, every player asks whether it traversed it, one more player
// traverses it and it writes its map objects file attributes.
// Seeds: the saves of TeleportTest (ZV_WRITE_CORPUS=1), without script threads.
#include <cstddef>
#include <cstdint>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/KindsFuzzWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXTeleport.h"
#include "zovm/file/CShadowFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // Ended at exit, before the services it registered.
  static kinds_fuzz::TKindSaveProcess process;
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CVXTeleport* teleport = kinds_fuzz::LoadKindRoundTrip<CVXTeleport>(data, size);
  if (teleport) {
    const CVXScriptClass* c = teleport->GetScriptClass();
    const TPoint vector = c ? TPoint{c->exitVectorX, c->exitVectorY} : TPoint{CLASS_INT_UNSET, CLASS_INT_UNSET};
    settle_fuzz::Check(teleport->GetExitVector() == vector);
    if (CVXTeleport* other = teleport->GetDestinationTeleport())
      settle_fuzz::Check(other->handle == teleport->destination);
    for (i32 player = -1; player <= 16; ++player) {
      const bool seen = teleport->WasTraversedBy(player);
      settle_fuzz::Check(!seen || (player >= 0 && player < 16));
    }
    teleport->Traverse(2);
    settle_fuzz::Check(teleport->WasTraversedBy(2));
    CStoreFile file;
    (void)teleport->WriteXml(file);
    (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 300);
  }
  kinds_fuzz::DropKindHandles();
  return 0;
}
