#include "engine/world/MapScriptFunctions.h"

#include <optional>
#include <utility>

#include "engine/script/CVXScriptable.h"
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

namespace {

// The template of a call made from inside a script slice, until the game
// time step that ran the slice is over.
std::optional<std::string> g_PendingRandomTerrain;

void GenerateRandomTerrain(const std::string& path) {
  if (g_MapScriptGame->GenerateMapFromTemplate(path)) {
    g_MapScriptGame->PrintConsole("Error generating map with settings from '" + path + "'.");
  }
  g_WorldVisibles->InvalidateView();
}

}  // namespace

i32 RandomTerrainHandler(TScriptStack& stack, const void*) {
  TScriptStr* name = stack.PopStr();
  const std::string path = ScriptStrText(name);
  // A slice of a script object (the map's own threads among them) runs on
  // after this call returns: the map and its objects may not go under it.
  if (g_CurrentScriptable) {
    g_PendingRandomTerrain = path;
  } else {
    GenerateRandomTerrain(path);
  }
  ScriptStrRelease(name);
  return SCRIPT_CONTINUE;
}

void RunPendingRandomTerrain() {
  if (!g_PendingRandomTerrain) return;
  const std::string path = std::move(*g_PendingRandomTerrain);
  g_PendingRandomTerrain.reset();
  GenerateRandomTerrain(path);
}

i32 RegisterMapScriptFunctions(CScriptVM& vm) {
  (void)vm.RegisterFunction(GetMapSizeHandler, "GetMapSize", SCRIPT_TYPE_POINT, {});
  (void)vm.RegisterFunctionSig(RandomTerrainHandler, "_RandomTerrain2", "void, str filename");
  return 0;
}
