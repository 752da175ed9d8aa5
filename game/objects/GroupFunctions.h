#pragma once

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

class CScriptVM;

// What the group functions ask of the running game. The default answers
// while no game runs.
class IVXGroupGame {
 public:
  virtual ~IVXGroupGame() = default;
  // The game's difficulty: 0 easy, 1 normal, 2 hard. Default: -1, which
  // thins out and levels up nothing.
  virtual i32 Difficulty() { return -1; }
};
extern TService<IVXGroupGame> g_GroupGame;

// The group and spawning functions: "Group", "GetGroupSize", "SpawnGroup",
// "SpawnGroupInHolder", "SpawnNamed", "ReduceGroup", "ModLevel".
void RegisterGroupFunctions(CScriptVM& vm);
