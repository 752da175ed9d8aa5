#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "zovm/base/SeamServices.h"

// What the map's script functions ask of the running game, which registers
// itself while it runs. The defaults answer as without a game.
class IVXMapScriptGame {
 public:
  virtual ~IVXMapScriptGame() = default;
  // Replaces the current map by one generated from the random-map template
  // file at path with the game's synchronised generator; the generator's
  // error (the map then stays as the generator left it). Default: no game,
  // nothing generated ("Unknown error").
  [[nodiscard]] virtual TErrorId GenerateMapFromTemplate(const std::string& path);
  // Prints a line on the game's console. Default: nowhere.
  virtual void PrintConsole(const std::string& text) { (void)text; }
};
extern TService<IVXMapScriptGame> g_MapScriptGame;

// "GetMapSize": the current map's width and height as a point ((0, 0) without a map).
i32 GetMapSizeHandler(TScriptStack& stack, const void* unused);
// "_RandomTerrain2" (str filename): a new random map from the template file
// (g_MapScriptGame); a failure is printed on the game's console as "Error
// generating map with settings from '<filename>'."; then the whole view is
// drawn anew. Called from a slice of a script object's thread (the map's
// own threads among them), which runs on after the call, the generation
// waits for RunPendingRandomTerrain.
i32 RandomTerrainHandler(TScriptStack& stack, const void* unused);
// The generation a script slice asked for, if any; the game runs it once
// its synchronised wheel has fired a step, when no slice runs.
void RunPendingRandomTerrain();
// The map's script functions ("GetMapSize", "_RandomTerrain2"); one of the
// registrars CScriptVM::Init runs.
i32 RegisterMapScriptFunctions(CScriptVM& vm);
