#include "game/queries/QueryHooks.h"

#include "engine/core/GameTimers.h"
#include "zovm/base/SyncGuard.h"

namespace {

TVXQueryHooks g_QueryHooks;

}  // namespace

const TVXQueryHooks& GetQueryHooks() { return g_QueryHooks; }

void SetQueryHooks(const TVXQueryHooks& hooks) { g_QueryHooks = hooks; }

bool QueryIsDeadOrNull(CHandleObject* object) {
  if (!object) return true;
  return g_QueryHooks.isDeadOrNull ? g_QueryHooks.isDeadOrNull(object) : false;
}

bool QueryIsEditorMode() { return g_QueryHooks.isEditorMode ? g_QueryHooks.isEditorMode() : false; }

u32 QueryGetFlags(CHandleObject* object) { return g_QueryHooks.getFlags ? g_QueryHooks.getFlags(object) : 0; }

bool QueryIsUnit(CHandleObject* object) { return g_QueryHooks.isUnit ? g_QueryHooks.isUnit(object) : false; }

ThreadManager* QuerySyncManager() { return g_GameTimers ? &g_GameTimers->syncManager : nullptr; }

u32 QueryGameTime() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }
