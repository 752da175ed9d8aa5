#include "game/ui/CVXTeamStatus.h"

#include "engine/core/CVXClassRegistry.h"

#include "zovm/base/SyncGuard.h"

void CVXTeamStatus::Persist(CVXPersistStream& stream) { CVXThreadable::Persist(stream); }

void RegisterTeamStatusClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXTeamStatus::CLASS_ID, &MakeBlank<CVXTeamStatus>);
}
