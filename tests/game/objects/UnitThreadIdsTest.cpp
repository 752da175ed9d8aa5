// The thread table of a loaded plain unit, hero, ghost and druid, and of a
// plain script object and an item holder: the object's own ids load, any
// other id refuses the load.

#include <vector>

#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

namespace {

class UnitThreadIdsTest : public UnitKindsTest {};

TEST_F(UnitThreadIdsTest, ASavedThreadTableHoldsOnlyTheObjectsOwnIds) {
  const std::vector<u32> scriptObj = {ANIM_THREAD_ID, RESCUE_THREAD_ID};
  const std::vector<u32> unit = {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID};
  const struct {
    const char* className;
    const std::vector<u32>& familyIds;
    std::vector<u32> kindIds;
    const char* seed;  // in the corpus of the fuzz target that loads the kind
    TPoint pos;        // off the map where that target has none
  } kinds[] = {
      {"Footman", unit, {}, "scriptobjcmds/foreign_thread_ids.sav", g_NoPoint},
      {"HeroBase", unit, {HERO_ARMY_EXP_THREAD_ID, HERO_SLOW_THREAD_ID}, "herosave/foreign_thread_ids.sav",
       {1000, 1000}},
      {"UkGhost", unit, {GHOST_THREAD_ID}, "ghostsave/foreign_thread_ids.sav", {1000, 1000}},
      {"UkDruid", unit, {}, "druidsave/foreign_thread_ids.sav", {1000, 1000}},
      {"Soldier", scriptObj, {}, "scriptobjcmds/scriptobj_foreign_thread_ids.sav", g_NoPoint},
      {"RespawnChest", scriptObj, {ITEMHOLDER_RESPAWN_THREAD_ID}, "heldsave/foreign_thread_ids.sav", {1000, 1000}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    DestroyObjects();
    CVXScriptObj* object = Make(kind.className, 0, kind.pos);
    ASSERT_NE(object, nullptr);
    std::vector<u32> own = kind.familyIds;
    own.insert(own.end(), kind.kindIds.begin(), kind.kindIds.end());
    ExpectOnlyOwnThreadIdsLoad(*this, object->handle, own, FLYING_HEIGHT_THREAD_ID, kind.seed);
  }
}

}  // namespace
