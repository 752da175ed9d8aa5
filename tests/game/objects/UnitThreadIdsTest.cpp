// The thread table of a loaded plain unit, hero, ghost and druid: the
// unit's own ids load, any other id refuses the load.

#include <vector>

#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

namespace {

class UnitThreadIdsTest : public UnitKindsTest {};

TEST_F(UnitThreadIdsTest, ASavedThreadTableHoldsOnlyTheUnitsOwnIds) {
  const struct {
    const char* className;
    std::vector<u32> kindIds;
    const char* seedFolder;  // of the fuzz target that loads the kind
    TPoint pos;              // off the map where that target has none
  } kinds[] = {
      {"Footman", {}, "scriptobjcmds", g_NoPoint},
      {"HeroBase", {HERO_ARMY_EXP_THREAD_ID, HERO_SLOW_THREAD_ID}, "herosave", {1000, 1000}},
      {"UkGhost", {GHOST_THREAD_ID}, "ghostsave", {1000, 1000}},
      {"UkDruid", {}, "druidsave", {1000, 1000}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    DestroyObjects();
    CVXUnit* unit = MakeAs(kind.className, 0, kind.pos);
    ASSERT_NE(unit, nullptr);
    std::vector<u32> own = {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID};
    own.insert(own.end(), kind.kindIds.begin(), kind.kindIds.end());
    ExpectOnlyOwnThreadIdsLoad(*this, unit->handle, own, FLYING_HEIGHT_THREAD_ID, kind.seedFolder);
  }
}

}  // namespace
