#include "engine/render/CVXVisibleEntity.h"

#include "tests/engine/render/VisibleFixture.h"
#include "zovm/gfx/CDC.h"

namespace visible_test {
namespace {

// An entity visible with its layer entries linked, counting its thread firings.
class TEntity : public CVXVisibleEntity {
 public:
  TEntity(TVXEntityDescFull* d, ThreadManager* m) : CVXVisibleEntity(d, m) { InsertLayerEntries(); }
  void Animate(TVXThread& thread) override {
    ++firings;
    CVXVisibleEntity::Animate(thread);
  }
  i32 firings = 0;
};

class VisibleEntityTest : public VisibleTest {
 public:
  void SetUp() override {
    VisibleTest::SetUp();
    desc = MakeDesc(&draws);
  }
  std::unique_ptr<TEntity> Make() { return std::make_unique<TEntity>(desc.get(), &Async()); }
  void AdvanceTo(u32 t) { (void)Async().AdvanceTo(t); }

  std::unique_ptr<TVXEntityDescFull> desc;
};

TEST_F(VisibleEntityTest, SetStateRedrawsOnlyWhatChanged) {
  auto e = Make();
  const TPoint at{100, 200};
  e->SetState(1, 3, &at);
  EXPECT_TRUE(manager->IsDirty());
  EXPECT_EQ(e->stateCode, VISIBLE_STATE_BASE + 1);
  EXPECT_EQ(e->rect, (TRect{95, 180, 104, 199}));
  EXPECT_EQ(e->bounds, (TRect{95, 180, 104, 199}));
  ClearDirty();

  // The same state at the same place: nothing to redraw.
  e->SetState(1, 3, &at);
  EXPECT_FALSE(manager->IsDirty());

  // States and rows out of range are ignored.
  struct Case {
    i32 state, row;
  };
  for (const Case c : {Case{2, 0}, Case{-1, 0}, Case{0, 8}, Case{0, -1}}) {
    e->SetState(c.state, c.row);
    EXPECT_EQ(e->stateCode, VISIBLE_STATE_BASE + 1);
    EXPECT_EQ(e->row, 3);
  }
  EXPECT_FALSE(manager->IsDirty());

  // A hidden visible invalidates nothing.
  e->SetHidden(true);
  ClearDirty();
  e->SetState(0, 0);
  EXPECT_FALSE(manager->IsDirty());
}

TEST_F(VisibleEntityTest, AnimationStartedInThePastResumesOrEnds) {
  struct Case {
    const char* name;
    u32 now;
    i32 frame;      // -1: over, the end state shows
    TPoint pos;
  };
  const Case cases[] = {
      {"at its start", 1000, 0, {0, 0}},
      {"in its second frame", 1150, 1, {150, 0}},
      {"in its last frame", 1399, 3, {399, 0}},
      {"over", 1400, -1, {400, 0}},
      {"long over", 90000, -1, {400, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdvanceTo(c.now);
    auto e = Make();
    e->StartAnimation(0, 1000, 2, 0, 0, 400, 0, 0);
    if (c.frame < 0) {
      EXPECT_EQ(e->stateCode, VISIBLE_STATE_BASE + 1);
      EXPECT_EQ(e->FindThread(ENTITY_ANIM_THREAD_ID), nullptr);
    } else {
      EXPECT_EQ(e->stateCode, 0);
      EXPECT_EQ(e->frame, c.frame);
      EXPECT_NE(e->FindThread(ENTITY_ANIM_THREAD_ID), nullptr);
    }
    EXPECT_EQ(e->GetScreenPos(), c.pos);
    EXPECT_EQ(e->row, 2);
  }
}

TEST_F(VisibleEntityTest, FramesOfNoTimeEndTheAnimationAtOnce) {
  auto e = Make();
  // Animation 1 lasts 0; asking for 0 as its duration must not divide by it.
  e->StartAnimation(1, 0, 0, 10, 10, 50, 60, 0);
  EXPECT_EQ(e->stateCode, VISIBLE_STATE_BASE + 1);
  EXPECT_EQ(e->GetScreenPos(), (TPoint{50, 60}));
  // An animation that does not exist changes nothing.
  e->StartAnimation(7, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(e->stateCode, VISIBLE_STATE_BASE + 1);
}

TEST_F(VisibleEntityTest, MovingVisibleStepsAtMostEvery150Units) {
  auto e = Make();
  // 800 units for 400 of animation: frames of 200, positions along 800 pixels.
  e->StartAnimation(0, 0, 0, 0, 0, 800, 0, 800);
  EXPECT_EQ(e->bounds, (TRect{-5, -20, 804, -1}));
  i32 lastX = 0;
  u32 lastChange = 0;
  for (u32 t = 1; t <= 900; ++t) {
    AdvanceTo(t);
    if (e->x != lastX) {
      EXPECT_LE(t - lastChange, 150u) << "at " << t;
      EXPECT_EQ(e->x, static_cast<i32>(t)) << "the position follows the time";
      lastX = e->x, lastChange = t;
    }
  }
  EXPECT_EQ(e->x, 800);
  EXPECT_EQ(e->frame, 3);
  EXPECT_EQ(e->FindThread(ENTITY_ANIM_THREAD_ID), nullptr);
}

TEST_F(VisibleEntityTest, StandingAnimationFiresOnlyAtFrameChanges) {
  auto e = Make();
  e->StartAnimation(0, 0, 0, 50, 50, 50, 50, 0);
  AdvanceTo(1000);
  // One firing at the end of each frame (100, 200, 300, 400), none between.
  EXPECT_EQ(e->firings, 4);
  EXPECT_EQ(e->frame, 3);
}

TEST_F(VisibleEntityTest, SetFrameFreezesTheVisible) {
  auto e = Make();
  e->StartAnimation(0, 0, 0, 0, 0, 0, 0, 0);
  e->SetFrame(2);
  AdvanceTo(1000);
  EXPECT_EQ(e->frame, 2);
  EXPECT_EQ(e->animating, 0);
}

TEST_F(VisibleEntityTest, LayerEffectsAndXRayChooseTheBlock) {
  auto e = Make();
  e->SetState(0, 0);
  e->percent = 50;
  desc->layers[0].percent = 80;
  CDC surface;
  struct Case {
    const char* name;
    bool own;
    bool xrayLayer;
    i32 xrayOn;
    bool wantDefault;
    u8 alpha;
  };
  const Case cases[] = {
      {"own effects", true, false, 0, false, 40},
      {"default block: opaque", false, false, 0, true, 100},
      {"x-ray layer, switch off", true, true, 0, false, 40},
      {"x-ray layer, switch on", true, true, 1, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e->SetLayerEffects(0, c.own);
    desc->layers[0].xray = c.xrayLayer ? 1 : 0;
    g_XRayView = c.xrayOn;
    draws.clear();
    e->Draw(surface, e->GetEntry(0));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].effects == &g_DefaultDrawEffects, c.wantDefault);
    EXPECT_EQ(draws[0].alpha, c.alpha);
  }
  g_XRayView = 0;
}

TEST_F(VisibleEntityTest, OutOfRangeRowsAndFramesDrawAndHitDifferently) {
  auto e = Make();
  CDC surface;
  // Row 5 lies beyond the images' two columns; an animation frame shows image 1.
  e->StartAnimation(0, 0, 5, 100, 100, 100, 100, 0);
  AdvanceTo(150);
  ASSERT_EQ(e->frame, 1);
  draws.clear();
  e->Draw(surface, e->GetEntry(0));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].image, desc->images[1].get());
  EXPECT_EQ(draws[0].column, 0);
  EXPECT_EQ((TPoint{draws[0].x, draws[0].y}), (TPoint{95, 80}));
  i32 z = 0;
  EXPECT_TRUE(e->HitTest(100, 90, &z, true));
  EXPECT_EQ(z, 100);
  EXPECT_EQ(static_cast<CRecordingImage*>(desc->images[1].get())->column, 1) << "hit-tests the last column";
  // The transparent pixel column and points outside the frame miss.
  EXPECT_FALSE(e->HitTest(95, 90, &z, true));
  EXPECT_FALSE(e->HitTest(105, 90, &z, true));
  // A frame beyond the image's rows hit-tests its last row.
  e->frame = 3;
  EXPECT_TRUE(e->HitTest(100, 90, &z, true));
  EXPECT_EQ(desc->images[1]->GetRow(), 1);

  // A static state draws and hit-tests column 0 for a row beyond the columns.
  e->SetState(0, 5, nullptr);
  draws.clear();
  e->Draw(surface, e->GetEntry(0));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].column, 0);
  EXPECT_TRUE(e->HitTest(100, 90, &z, false));
  EXPECT_EQ(desc->images[0]->GetColumn(), 0);
  // Shadow layers are skipped when asked.
  static_cast<CRecordingImage*>(desc->images[0].get())->SetDrawMode(DRAW_SHADOW);
  EXPECT_FALSE(e->HitTest(100, 90, &z, true));
  EXPECT_TRUE(e->HitTest(100, 90, &z, false));
}

TEST_F(VisibleEntityTest, MoveToCarriesTheRunningMovement) {
  auto e = Make();
  e->StartAnimation(0, 0, 0, 0, 0, 400, 0, 0);
  e->MoveTo(10, 5);
  EXPECT_EQ(e->moveX0, 10);
  EXPECT_EQ(e->moveY0, 5);
  AdvanceTo(400);
  EXPECT_EQ(e->GetScreenPos(), (TPoint{410, 5}));
}

TEST_F(VisibleEntityTest, EntriesFollowThePositionAndTheSortOffsets) {
  desc->layers[0].sortOffsetX = 3;
  desc->layers[0].sortOffsetY = 7;
  auto e = Make();
  const TPoint at{40, 60};
  e->SetState(0, 0, &at);
  EXPECT_TRUE(e->GetEntry(0).IsLinked());
  EXPECT_EQ(e->GetEntry(0).x, 43);
  EXPECT_EQ(e->GetEntry(0).y, 67);
  e.reset();
  EXPECT_EQ(manager->BeginVisibles(), nullptr) << "the destructor unlinks its entries";
}

}  // namespace
}  // namespace visible_test
