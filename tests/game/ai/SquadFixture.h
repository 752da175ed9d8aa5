#pragma once
// The world of the squad and army tests: the script object tests' world
// (VM, timers, a 2048 x 2048 map, sixteen player records) with the classes
// of tests/fixtures/squads (Footman, Scout with sight 600, Peasant of kind
// "Peaceful", Deer of kind "Animal", Druid, the hero Captain, Hut), the AI's
// saved classes, a global AI whose grid splits the map into GAIKA 1 (x below
// 1024) and GAIKA 2, and an army for every player.

#include <memory>
#include <vector>

#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitKinds.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace squad_test {

// The handles of a list, in order.
inline std::vector<THandle> HandlesOf(const ObjList& list) { return {list.handles.begin(), list.handles.end()}; }

class SquadWorldTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A unit of the class for a player at a point.
  CVXUnit* Unit(const char* className, i32 player, TPoint at);
  // count units of the class in a row from at, step apart along x.
  std::vector<CVXUnit*> Row(const char* className, i32 player, TPoint at, i32 count, i32 step);
  CVXArmy& Army(i32 player);
  // The squad words an area lists, in order (empty without a list).
  std::vector<u32> Listed(u16 gaika) const;

  CVXGlobalAI globalAI;
  std::unique_ptr<CVXUnitKindServices> druids;
};

}  // namespace squad_test
