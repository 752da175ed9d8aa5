#include "game/buildings/BuildingKinds.h"

#include "zovm/base/SyncGuard.h"

// Placeholder until the kind lands: no classes, no services.
void RegisterCatapultClasses(CVXClassRegistry& registry) { (void)registry; }
std::unique_ptr<CVXKindServices> MakeCatapultServices() { return nullptr; }
i32 RegisterCatapultBindings(CScriptVM& vm) {
  (void)vm;
  return 0;
}
