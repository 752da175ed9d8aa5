#include "engine/render/CVXVisibleEntity.h"

#include "engine/render/CVXRLEImage.h"
#include "engine/render/ViewLocalState.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/render/VisibleFixture.h"
#include "zovm/gfx/CBitmap.h"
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
    g_ViewLocal.xRayView = c.xrayOn;
    draws.clear();
    e->Draw(surface, e->GetEntry(0));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].effects == &g_DefaultDrawEffects, c.wantDefault);
    EXPECT_EQ(draws[0].alpha, c.alpha);
  }
  g_ViewLocal.xRayView = 0;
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

TEST_F(VisibleEntityTest, HiddenLayerNeitherDrawsNorHits) {
  auto e = Make();
  CDC surface;
  const TPoint at{100, 100};
  e->SetState(0, 0, &at);
  i32 z = 0;
  ASSERT_TRUE(e->HitTest(100, 90, &z, false));
  e->SetLayerHidden(0, true);
  EXPECT_TRUE(e->IsLayerHidden(0));
  draws.clear();
  e->Draw(surface, e->GetEntry(0));
  EXPECT_TRUE(draws.empty());
  EXPECT_FALSE(e->HitTest(100, 90, &z, false));
  e->SetLayerHidden(0, false);
  e->Draw(surface, e->GetEntry(0));
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_TRUE(e->HitTest(100, 90, &z, false));
  // Layers beyond the mask are never hidden.
  e->SetLayerHidden(40, true);
  EXPECT_FALSE(e->IsLayerHidden(40));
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

// ---- Layers drawn with real run-length images ----

constexpr u16 ENTITY_KEY = 0x7C1F;

// A run-length image of one w x h cell, opaque (colour) only inside the rect;
// the rect must leave the key pixel (0, 0) out.
std::unique_ptr<CVXRLEImage> BlockImage(i32 w, i32 h, TRect opaque, u16 colour) {
  auto sheet = render_test::MakeBitmap(w, h, PIXEL_555);
  for (i32 y = 0; y < h; ++y) {
    for (i32 x = 0; x < w; ++x) sheet->SetPixel(x, y, TPoint{x, y}.IsInRect(opaque) ? colour : ENTITY_KEY);
  }
  auto image = std::make_unique<CVXRLEImage>();
  EXPECT_EQ(image->BuildTiles(*sheet, 1, 1, ERLE2Kind::PIXELS), nullptr);
  image->SetDrawMode(DRAW_NORMAL);
  return image;
}

// One static state without an image of its own: each layer draws its own.
std::unique_ptr<TVXEntityDescFull> LayeredDesc() {
  auto d = std::make_unique<TVXEntityDescFull>();
  d->stateCount = 1;
  d->directions = 1;
  d->variations = 1;
  return d;
}

void AddLayer(TVXEntityDescFull& d, std::unique_ptr<CVXImage> image, i32 z, TPoint offset) {
  const size_t i = static_cast<size_t>(d.layerCount);
  d.images[i] = std::move(image);
  d.imageCount = d.layerCount + 1;
  d.layers[i].image = d.layerCount;
  d.layers[i].z = z;
  d.layers[i].offsetX = offset.x;
  d.layers[i].offsetY = offset.y;
  d.layerCount += 1;
}

void FillRect(CBitmap& bitmap, TRect r, u16 colour) {
  for (i32 y = r.top; y <= r.bottom; ++y) {
    for (i32 x = r.left; x <= r.right; ++x) bitmap.SetPixel(x, y, colour);
  }
}

// The first pixel where two bitmaps of one size differ, as text; empty when alike.
std::string FirstDifference(const CBitmap& got, const CBitmap& want) {
  for (i32 y = 0; y < want.GetHeight(); ++y) {
    for (i32 x = 0; x < want.GetWidth(); ++x) {
      if (got.GetPixel(x, y) != want.GetPixel(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got.GetPixel(x, y)) +
               ", want " + std::to_string(want.GetPixel(x, y));
      }
    }
  }
  return {};
}

// A tall building: a 20 x 60 cell drawn at (-10, -50) from its ground point,
// the lower half (rows 30-59) a base layer at z 1000 sorted with the units by
// their feet, the upper half (rows 0-29) a layer at z 1040 over every unit.
// Units are 10-pixel-wide blocks at z 1000 standing on their ground point.
TEST_F(VisibleEntityTest, ATallBuildingDrawsBothLayersAndItsUpperPartCoversUnits) {
  constexpr u16 BASE = 0x0155, TOP = 0x2A00, UNIT = 0x7FE0;
  RLEImagesInit(nullptr);
  auto tower = LayeredDesc();
  AddLayer(*tower, BlockImage(20, 60, {2, 30, 17, 59}, BASE), 1000, {-10, -50});
  AddLayer(*tower, BlockImage(20, 60, {2, 0, 17, 29}, TOP), 1040, {-10, -50});
  auto shortUnit = LayeredDesc();
  AddLayer(*shortUnit, BlockImage(11, 20, {1, 0, 10, 19}, UNIT), 1000, {-6, -20});
  auto tallUnit = LayeredDesc();
  AddLayer(*tallUnit, BlockImage(11, 60, {1, 0, 10, 59}, UNIT), 1000, {-6, -60});

  auto screen = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC dc(screen.get());
  auto want = render_test::MakeBitmap(640, 480, PIXEL_555);
  FillRect(*screen, {0, 0, 639, 479}, 0);
  FillRect(*want, {0, 0, 639, 479}, 0);

  // The building alone, drawn through its dirty cells only: its rect holds
  // both layers, so the whole picture comes out.
  ClearDirty();
  TEntity building(tower.get(), nullptr);
  const TPoint foot{100, 200};
  building.SetState(0, 0, &foot);
  EXPECT_EQ(building.GetRect(), (TRect{92, 150, 107, 209}));
  (void)manager->DrawDirty(dc);
  FillRect(*want, {92, 180, 107, 209}, BASE);
  FillRect(*want, {92, 150, 107, 179}, TOP);
  EXPECT_EQ(FirstDifference(*screen, *want), "");

  // A unit behind it (smaller y) is hidden by both parts; a tall unit in
  // front shows over the base but stays under the upper part.
  TEntity behind(shortUnit.get(), nullptr);
  const TPoint behindFoot{100, 190};
  behind.SetState(0, 0, &behindFoot);
  TEntity front(tallUnit.get(), nullptr);
  const TPoint frontFoot{100, 215};
  front.SetState(0, 0, &frontFoot);
  FillRect(*screen, {0, 0, 639, 479}, 0);
  manager->DrawRegion(dc, manager->GetViewRect(), [&] {
    std::vector<TVXZBinEntry*> all;
    manager->CollectEntries(all, true);
    return all;
  }());
  FillRect(*want, {95, 180, 104, 214}, UNIT);
  EXPECT_EQ(FirstDifference(*screen, *want), "");
  RLEImagesShutdown();
}

}  // namespace
}  // namespace visible_test
