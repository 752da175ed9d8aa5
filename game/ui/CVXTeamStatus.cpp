#include "game/ui/CVXTeamStatus.h"

#include "engine/core/CVXClassRegistry.h"
#include "game/modes/CVXBasicGame.h"
#include "game/ui/CVXScoreVisible.h"

#include "zovm/base/SyncGuard.h"

void CVXTeamStatus::Persist(CVXPersistStream& stream) { CVXThreadable::Persist(stream); }

void CVXTeamStatus::OnThread(TVXThread& thread) {
  if (thread.id != TEAM_STATUS_THREAD_ID) return;
  Refresh();
  (void)RescheduleThreadDelay(thread, TEAM_STATUS_REFRESH_DELAY);
}

CVXTeamStatus* g_TeamStatus = nullptr;

CVXTeamStatus::CVXTeamStatus() = default;

CVXTeamStatus::CVXTeamStatus(ThreadManager* wheel, THandleKind handleKind) : CVXThreadable(wheel, handleKind) {}

CVXTeamStatus::~CVXTeamStatus() {
  if (g_TeamStatus == this) g_TeamStatus = nullptr;
}

bool CVXTeamStatus::ScoreTableShown() const {
  const bool adventure = g_Game && g_Game->gameData.adventure != 0;
  return !adventure && scoreMode > 0 && statusOnly == 0;
}

void CVXTeamStatus::Refresh() {
  ++refreshCount;
  if (!scoreTable) return;
  scoreTable->Invalidate();
  scoreTable->SetHidden(!ScoreTableShown());
  scoreTable->Layout();
  scoreTable->Invalidate();
}

void CVXTeamStatus::NextScoreMode() {
  Refresh();
  scoreMode = statusOnly ? (scoreMode == 0 ? 1 : 0) : (scoreMode + 1) % SCORE_MODES;
  Refresh();
}

void CVXTeamStatus::PrevScoreMode() {
  Refresh();
  scoreMode = statusOnly ? (scoreMode == 0 ? 1 : 0) : (scoreMode + SCORE_MODES - 1) % SCORE_MODES;
  Refresh();
}

void CVXTeamStatus::ToggleStatusOnly() {
  Refresh();
  statusOnly = statusOnly ? 0 : 1;
  Refresh();
}

void CVXTeamStatus::CreateScoreTable(CGlyphFont* font) {
  scoreTable = std::make_unique<CVXScoreVisible>(*this, font);
  Refresh();
}

void RegisterTeamStatusClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXTeamStatus::CLASS_ID, &MakeBlank<CVXTeamStatus>);
}
