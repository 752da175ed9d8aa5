#include "game/buildings/BuildingKinds.h"

#include "zovm/base/SyncGuard.h"

// Placeholder until the kind lands: no classes, no services.
void RegisterSmallKindClasses(CVXClassRegistry& registry) { (void)registry; }
std::unique_ptr<CVXKindServices> MakeSmallKindServices() { return nullptr; }
i32 RegisterTeleportBindings(CScriptVM& vm) {
  (void)vm;
  return 0;
}
