// Arrows at flying units: the height an arrow aims at is the target's
// height at launch (through a running flight step too), and the arrow's body
// climbs towards it during the flight; arrows at units on foot have none.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFlyingUnit.h"
#include "tests/game/buildings/BldgFixture.h"

namespace flying_arrow_test {
namespace {

// Duration of every animation in the arrow's entity; the body climb test divides by it as the
// length of the whole flight.
constexpr u32 ARROW_FLIGHT = 300;
constexpr u32 CROW_STEP = 1000;

// n animations of one duration and one layer at depth z.
std::unique_ptr<TVXEntityDescFull> ArrowTestEntity(std::initializer_list<i32> anims, u32 duration, i32 z) {
  // Only the animations listed in anims are marked present. Their indices must stay below
  // animCount, 23 here; the crow's 20 is the highest in use.
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->animCount = 23;
  entity->stateCount = 1;
  for (i32 k : anims) {
    TVXEntityDesc::TAnim& anim = entity->anims[static_cast<size_t>(k)];
    anim.present = true;
    anim.duration = duration;
  }
  entity->layerCount = 1;
  entity->layers[0].name = "body";
  entity->layers[0].z = z;
  return entity;
}

class FlyingArrowTest : public bldg_test::BldgTest {
 public:
  void SetUp() override {
    BldgTest::SetUp();
    // A fatal failure inside the base SetUp returns only from that function, so it has to be
    // checked here before the fixture is used.
    if (HasFatalFailure()) return;
    entities->entities["fly_arrow"] = ArrowTestEntity({0, 1, 2}, ARROW_FLIGHT, 900);
    entities->entities["fly_crow"] = ArrowTestEntity({0, 1, 20}, CROW_STEP, 1000);
    AddFixtureClasses("flyarrow");
    // The bonus table is global; clearing it keeps entries set elsewhere from carrying over into
    // these tests.
    g_AttackBonusTable.Clear();
  }
  void TearDown() override {
    // Shoot records handles, not pointers, so each arrow is looked up again after the simulation
    // has run. The arrows are deleted before the base fixture is torn down.
    for (THandle handle : arrows) delete ObjectCast<CVXArrowShot>(HandleGet(handle));
    BldgTest::TearDown();
  }

  // Launches from the shooter's position at the target's position of this moment. The fixture owns
  // the arrow; callers must not delete it.
  CVXArrowShot* Shoot(CVXScriptObj& shooter, CVXScriptObj& target) {
    auto* arrow = new CVXArrowShot(classes->FindClass("FlyArrow"), shooter, target, shooter.GetPos().x,
                                   shooter.GetPos().y, target.GetPos().x, target.GetPos().y);
    arrows.push_back(arrow->handle);
    arrow->InitMaxScripts();
    return arrow;
  }

  std::vector<THandle> arrows;
};

TEST_F(FlyingArrowTest, ArrowsAimAtTheTargetsHeightAtLaunch) {
  CVXScriptObj* archer = Make("FlyArcher", 1, {1000, 1000});
  auto* high = ObjectCast<CVXFlyingUnit>(Make("FlyCrow", 2, {1200, 1000}));
  auto* landed = ObjectCast<CVXFlyingUnit>(Make("FlyCrow", 2, {800, 1000}));
  CVXScriptObj* walker = Make("FlyFootman", 2, {1000, 800});
  ASSERT_TRUE(archer && high && landed && walker);
  // The flight step's return value is added to the current time, so the bird has finished
  // descending before anything is shot at it.
  RunTo(Now() + landed->StartFlightStep(20, {800, 1100}, FLYING_Z_GROUND));
  ASSERT_FALSE(landed->IsInAir());
  const struct {
    const char* what;
    CVXScriptObj* target;
    i32 height;
  } cases[] = {
      {"a bird at its starting height", high, 150},
      {"a landed bird: the ground under it", landed, 0},
      {"a unit on foot has no height", walker, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVXArrowShot* arrow = Shoot(*archer, *c.target);
    EXPECT_EQ(arrow->GetTargetHeight(), c.height);
    // The height step runs only for arrows with a height.
    EXPECT_EQ(arrow->FindThread(ARROW_HEIGHT_THREAD_ID) != nullptr, c.height >= 0);
  }
}

TEST_F(FlyingArrowTest, ArrowHeightFollowsAClimbingBird) {
  CVXScriptObj* archer = Make("FlyArcher", 1, {1000, 1000});
  auto* crow = ObjectCast<CVXFlyingUnit>(Make("FlyCrow", 2, {1300, 1000}));
  ASSERT_TRUE(archer && crow);
  const u32 t0 = Now();
  (void)crow->StartFlightStep(20, {1300, 1400}, 350);
  // Just past the middle of the step: 150 + (350 - 150) * 500 / 1000 = 250. The extra 1 does not
  // change the result, since 501 gives 250.2, cut to 250.
  RunTo(t0 + 1 + CROW_STEP / 2);
  EXPECT_EQ(Shoot(*archer, *crow)->GetTargetHeight(), 250) << "150 to 350, halfway";
}

TEST_F(FlyingArrowTest, ArrowBodyClimbsTowardsTheHeight) {
  CVXVisibleManager view;
  CVXScriptObj* archer = Make("FlyArcher", 1, {1000, 1000});
  CVXScriptObj* crow = Make("FlyCrow", 2, {1300, 1000});
  ASSERT_TRUE(archer && crow);
  const u32 launch = Now();
  CVXArrowShot* arrow = Shoot(*archer, *crow);
  // Deleted by hand at the end of the test, while view still exists.
  auto* visible = new CVXVisibleObj(*arrow);
  // Half the flight time. The body offset is negative because up is towards smaller y: 149 * 150 /
  // 300 is 74 in integer division, so the layer sits at -74.
  RunTo(launch + 150);
  // The last height step at 150: 149 of 300 flown towards 150 over ground 0.
  EXPECT_EQ(visible->layerOffset[0], (TPoint{0, -(149 * 150 / 300)}));
  delete visible;
}

}  // namespace
}  // namespace flying_arrow_test
