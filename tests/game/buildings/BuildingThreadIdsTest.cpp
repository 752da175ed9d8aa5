// The thread table of a loaded building of each kind: the building's own
// ids load, any other id refuses the load.

#include <vector>

#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXGate.h"
#include "tests/game/buildings/SmallKindsFixture.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"

namespace kinds_test {
namespace {

// The small kinds' world with the gate's class and entity beside them.
class BuildingThreadIdsTest : public KindsTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override {
    std::vector<TScriptRegistrar> natives = KindsTest::MoreNatives();
    natives.push_back(&RegisterGateBindings);
    return natives;
  }
  void SetUp() override {
    KindsTest::SetUp();
    if (HasFatalFailure()) return;
    entities->entities["bldg_gate"] = bldg_test::BldgEntity(2, {{0, -64, 5}, {0, 64, 5}}, false);
    entities->entities["bldg_gate"]->layerCount = 3;
    AddFixtureClasses("gates");
  }
};

TEST_F(BuildingThreadIdsTest, ASavedThreadTableHoldsOnlyTheBuildingsOwnIds) {
  const struct {
    const char* className;
    std::vector<u32> kindIds;
    u32 foreignId;     // an id of another kind
    const char* seed;  // in the corpus of the fuzz target that loads the kind, or none
  } kinds[] = {
      {"Shed", {}, GATE_THREAD_ID, "buildingsave/foreign_thread_ids.sav"},
      {"Barrack", {}, GATE_THREAD_ID, nullptr},
      {"Tavern", {}, GATE_THREAD_ID, nullptr},
      {"BaseVillage", {}, GATE_THREAD_ID, "townhallsave/foreign_thread_ids.sav"},
      {"Teleport", {}, GATE_THREAD_ID, "teleportsave/foreign_thread_ids.sav"},
      {"Outpost", {OUTPOST_TOWER_THREAD_ID}, GATE_THREAD_ID, nullptr},
      {"Gate", {GATE_THREAD_ID}, OUTPOST_TOWER_THREAD_ID, "gatesave/foreign_thread_ids.sav"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    DestroyObjects();
    CVXScriptObj* building = Make(kind.className);
    ASSERT_NE(ObjectCast<CVXBuilding>(building), nullptr);
    std::vector<u32> own = {ANIM_THREAD_ID, RESCUE_THREAD_ID, BUILDING_FIRE_THREAD_ID};
    own.insert(own.end(), kind.kindIds.begin(), kind.kindIds.end());
    scriptobj_test::ExpectOnlyOwnThreadIdsLoad(*this, building->handle, own, kind.foreignId, kind.seed);
  }
}

}  // namespace
}  // namespace kinds_test
