#include "game/buildings/BuildingKinds.h"

#include "zovm/base/SyncGuard.h"

// Placeholder until the kind lands: no classes, no services.
void RegisterGateClasses(CVXClassRegistry& registry) { (void)registry; }
std::unique_ptr<CVXKindServices> MakeGateServices() { return nullptr; }
i32 RegisterGateBindings(CScriptVM& vm) {
  (void)vm;
  return 0;
}
