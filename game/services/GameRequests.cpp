/*
 * Records requests in the shared g_GameRequests for the main loop to serve later; nothing is
 * saved, loaded or restarted here.
 */
#include "game/services/GameRequests.h"

#include "zovm/base/SyncGuard.h"

TGameRequests g_GameRequests;

namespace {

// A second request of the same kind, posted before the first is served, replaces its file name. A
// null name becomes an empty one.
void SetNamed(i32& flag, std::string& own, const char* name) {
  flag = 1;
  own = name ? name : "";
  g_GameRequests.requestName = own;
}

}  // namespace

void RequestSaveGame(const char* name) { SetNamed(g_GameRequests.saveRequest, g_GameRequests.saveRequestName, name); }
void RequestLoadGame(const char* name) { SetNamed(g_GameRequests.loadRequest, g_GameRequests.loadRequestName, name); }
void RequestPlayReplay(const char* name) {
  SetNamed(g_GameRequests.replayRequest, g_GameRequests.replayRequestName, name);
}

void (*g_BeforeMapChange)() = nullptr;

void RequestMapChange(const char* mapName) {
  // The hook runs before the request is recorded; without one this step is skipped.
  if (g_BeforeMapChange) g_BeforeMapChange();
  g_GameRequests.mapChangeRequest = 1;
  g_GameRequests.mapChangeTarget = mapName ? mapName : "";
}

void RequestEditorSwitch() { g_GameRequests.editorSwitchRequest = 1; }
void RequestRestart() { g_GameRequests.restartRequest = 1; }
void RequestAbort() { g_GameRequests.abortGame = 1; }

void ResetGameRequests() { g_GameRequests = TGameRequests{}; }
