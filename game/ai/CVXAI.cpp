#include "game/ai/CVXAI.h"

#include "engine/core/CVXClassRegistry.h"

#include "zovm/base/SyncGuard.h"

void CVXArmy::Persist(CVXPersistStream& stream) { (void)stream; }

void CVXAI::Persist(CVXPersistStream& stream) { CVXScriptable::Persist(stream); }

void TVXSquad::Persist(CVXPersistStream& stream) { CVXThreadable::Persist(stream); }

void RegisterAIClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXArmy::CLASS_ID, &MakeBlank<CVXArmy>);
  (void)registry.RegisterByName(CVXAI::CLASS_ID, &MakeBlank<CVXAI>);
  (void)registry.RegisterByName(TVXSquad::CLASS_ID, &MakeBlank<TVXSquad>);
}
