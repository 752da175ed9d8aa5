#include "game/services/CVXScriptServices.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "game/services/CVXSequenceManager.h"

#include "zovm/base/SyncGuard.h"

void CVXAIHelper::Persist(CVXPersistStream& stream) { CVXScriptable::Persist(stream); }

void CVXPlayerBonus::Persist(CVXPersistStream& stream) { CVXScriptable::Persist(stream); }

void CVXPlayerScripts::Persist(CVXPersistStream& stream) { CVXScriptable::Persist(stream); }

void RegisterScriptServiceClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXAIHelper::CLASS_ID, &MakeBlank<CVXAIHelper>);
  (void)registry.RegisterByName(CVXSequenceManager::CLASS_ID, &MakeBlank<CVXSequenceManager>);
  (void)registry.RegisterByName(CVXSequence::CLASS_ID, &MakeBlank<CVXSequence>);
  (void)registry.RegisterByName(CVXPlayerBonus::CLASS_ID, &MakeBlank<CVXPlayerBonus>);
  (void)registry.RegisterByName(CVXPlayerScripts::CLASS_ID, &MakeBlank<CVXPlayerScripts>);
}
