#include "game/services/GameRequests.h"

#include "zovm/base/SyncGuard.h"

i32 g_SaveRequest = 0;
i32 g_LoadRequest = 0;
i32 g_ReplayRequest = 0;
i32 g_MapChangeRequest = 0;
i32 g_EditorSwitchRequest = 0;
i32 g_RestartRequest = 0;
i32 g_AbortGame = 0;
std::string g_RequestName = DEFAULT_REQUEST_NAME;
std::string g_SaveRequestName = DEFAULT_REQUEST_NAME;
std::string g_LoadRequestName = DEFAULT_REQUEST_NAME;
std::string g_ReplayRequestName = DEFAULT_REQUEST_NAME;
std::string g_MapChangeTarget;
i32 g_Saving = 0;
i32 g_Loading = 0;
i32 g_TestPlay = 0;
i32 g_BatchRun = 0;
std::string g_LastScriptSave;
i32 g_MenuRestart = 0;

namespace {

void SetNamed(i32& flag, std::string& own, const char* name) {
  flag = 1;
  own = name ? name : "";
  g_RequestName = own;
}

}  // namespace

void RequestSaveGame(const char* name) { SetNamed(g_SaveRequest, g_SaveRequestName, name); }
void RequestLoadGame(const char* name) { SetNamed(g_LoadRequest, g_LoadRequestName, name); }
void RequestPlayReplay(const char* name) { SetNamed(g_ReplayRequest, g_ReplayRequestName, name); }

void (*g_BeforeMapChange)() = nullptr;

void RequestMapChange(const char* mapName) {
  if (g_BeforeMapChange) g_BeforeMapChange();
  g_MapChangeRequest = 1;
  g_MapChangeTarget = mapName ? mapName : "";
}

void RequestEditorSwitch() { g_EditorSwitchRequest = 1; }
void RequestRestart() { g_RestartRequest = 1; }
void RequestAbort() { g_AbortGame = 1; }

void ResetGameRequests() {
  g_SaveRequest = g_LoadRequest = g_ReplayRequest = g_MapChangeRequest = 0;
  g_EditorSwitchRequest = g_RestartRequest = g_AbortGame = 0;
  g_RequestName = g_SaveRequestName = g_LoadRequestName = g_ReplayRequestName = DEFAULT_REQUEST_NAME;
  g_MapChangeTarget.clear();
  g_Saving = g_Loading = g_TestPlay = g_BatchRun = g_MenuRestart = 0;
  g_LastScriptSave.clear();
}
