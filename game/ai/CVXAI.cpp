#include "game/ai/CVXAI.h"

#include "engine/core/CVXClassRegistry.h"

#include "zovm/base/SyncGuard.h"

void CVXArmy::Persist(CVXPersistStream& stream) { (void)stream; }

CVXAI::CVXAI(ThreadManager* wheel, i32 player, u16 gaikaCount)
    : CVXScriptable(wheel, THandleKind::NONE, true), Player(player), LAIKAs(gaikaCount) {
  for (u16 i = 0; i < gaikaCount; ++i) LAIKAs[i] = i;
}

void CVXAI::Start() {}

void CVXAI::Persist(CVXPersistStream& stream) { CVXScriptable::Persist(stream); }

void CVXAI::OnThread(TVXThread& thread) {
  switch (thread.id) {
    case AI_ORDER_THREAD_ID:
      OrderStep(thread);
      return;
    case INVALID_THREAD_ID:
      ReportInvalidThread(thread.id);
      return;
    default:
      CVXScriptable::OnThread(thread);
  }
}

void CVXAI::OrderStep(TVXThread& thread) {
  ++stepCount;
  (void)RescheduleThreadDelay(thread, AI_ORDER_DELAY);
}

void TVXSquad::Persist(CVXPersistStream& stream) { CVXThreadable::Persist(stream); }

void TVXSquad::OnThread(TVXThread& thread) {
  if (thread.id == SQUAD_THREAD_ID) {
    UpdateStep(thread);
    return;
  }
  ReportInvalidThread(thread.id);
}

void TVXSquad::UpdateStep(TVXThread&) {}

void RegisterAIClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXArmy::CLASS_ID, &MakeBlank<CVXArmy>);
  (void)registry.RegisterByName(CVXAI::CLASS_ID, &MakeBlank<CVXAI>);
  (void)registry.RegisterByName(TVXSquad::CLASS_ID, &MakeBlank<TVXSquad>);
}
