#include "game/ui/CVXTeamStatus.h"

#include "engine/core/CVXClassRegistry.h"

#include "zovm/base/SyncGuard.h"

void CVXTeamStatus::Persist(CVXPersistStream& stream) { CVXThreadable::Persist(stream); }

void CVXTeamStatus::OnThread(TVXThread& thread) {
  if (thread.id != TEAM_STATUS_THREAD_ID) return;
  Refresh();
  (void)RescheduleThreadDelay(thread, TEAM_STATUS_REFRESH_DELAY);
}

void CVXTeamStatus::Refresh() { ++refreshCount; }

void RegisterTeamStatusClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXTeamStatus::CLASS_ID, &MakeBlank<CVXTeamStatus>);
}
