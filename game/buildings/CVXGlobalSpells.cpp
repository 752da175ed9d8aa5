#include "game/buildings/BuildingKinds.h"

#include "zovm/base/SyncGuard.h"

// Placeholder until the kind lands: no classes, no services.
void RegisterGlobalSpellClasses(CVXClassRegistry& registry) { (void)registry; }
std::unique_ptr<CVXKindServices> MakeGlobalSpellServices() { return nullptr; }
