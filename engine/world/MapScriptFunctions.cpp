#include "engine/world/MapScriptFunctions.h"

#include "engine/script/ScriptStr.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SyncGuard.h"

TService<IVXMapScriptGame> g_MapScriptGame;

TErrorId IVXMapScriptGame::GenerateMapFromTemplate(const std::string& path) {
  (void)path;
  return ERR_UNKNOWN;
}

i32 GetMapSizeHandler(TScriptStack& stack, const void*) {
  const TRect bounds = g_CurrentMap ? g_CurrentMap->GetBounds() : TRect{0, 0, -1, -1};
  stack.Push(bounds.right - bounds.left + 1);
  stack.Push(bounds.bottom - bounds.top + 1);
  return SCRIPT_CONTINUE;
}

i32 RandomTerrainHandler(TScriptStack& stack, const void*) {
  TScriptStr* name = stack.PopStr();
  const std::string path = ScriptStrText(name);
  if (g_MapScriptGame->GenerateMapFromTemplate(path)) {
    g_MapScriptGame->PrintConsole("Error generating map with settings from '" + path + "'.");
  }
  g_WorldVisibles->InvalidateView();
  ScriptStrRelease(name);
  return SCRIPT_CONTINUE;
}

i32 RegisterMapScriptFunctions(CScriptVM& vm) {
  (void)vm.RegisterFunction(GetMapSizeHandler, "GetMapSize", SCRIPT_TYPE_POINT, {});
  (void)vm.RegisterFunctionSig(RandomTerrainHandler, "_RandomTerrain2", "void, str filename");
  return 0;
}
