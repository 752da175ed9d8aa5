/*
 * Checks how map objects and decorations gain, animate, draw and lose their visibles as the view,
 * the clocks and the display settings change. Each test builds a map, places objects or
 * decorations on it, then drives the manager or a clock and inspects the visibles or the pixels of
 * a bitmap. The fixture lends one entity description to both the Unit class and a decoration type,
 * so the tests share the same simple image. Display settings and the decoration count live in the
 * global g_ViewLocal, which has to be put back between tests.
 */
#include "engine/render/CVXVisibleObj.h"

#include <algorithm>
#include <optional>
#include <random>

#include "engine/core/CVXPersistStreamDump.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/DecorObj.h"
#include "engine/render/HealthBars.h"
#include "engine/render/ViewLocalState.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXDestLock.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/render/VisibleFixture.h"
#include "tests/engine/world/WorldFakes.h"
#include "tests/support/SeamScopes.h"
#include "zovm/gfx/CDC.h"

namespace visible_test {
namespace {

constexpr u32 BUSH = 5;

class VisibleObjTest : public VisibleTest {
 public:
  void SetUp() override {
    VisibleTest::SetUp();
    // The class and the decoration table below keep raw pointers to this description, so the
    // fixture has to own it for the whole test.
    desc = MakeDesc(&draws);
    CVXScriptClass& unit = *classes->FindClass("Unit");
    unit.entity = desc.get();
    unit.radius = 20;
    visibles.emplace();
    // Starting from an empty table leaves BUSH as the one type with an entity, which the check
    // with type 9 relies on.
    g_DecorTypes = TDecorTypes{};
    g_DecorTypes.entities[BUSH] = desc.get();
    g_ViewLocal.decorAnimCount = 0;
  }
  void TearDown() override {
    // The manager goes while the seams installed by SetUp are still in place. The decoration table
    // is cleared next, so that no global still points to desc once the fixture is destroyed.
    manager.reset();
    visibles.reset();
    g_DecorTypes = TDecorTypes{};
    g_ViewLocal.decorAnimCount = 0;
    g_ViewLocal.noObjectAnimations = 0;
    VisibleTest::TearDown();
  }

  // A unit placed on the current map.
  CVXMapObj* PlaceUnit(TPoint at) {
    // MakeMap must have run first. Placing comes last because that step decides whether the object
    // gets a visible: outside the view, Visible stays null.
    CVXMapObj* o = NewObject("Unit", MAPOBJ_UNIT);
    o->InitMaxScripts();
    o->SetPosition(at, true, true);
    return o;
  }
  static CVXVisibleObj* VisibleOf(CVXMapObj* o) { return ObjectCast<CVXVisibleObj>(o->Visible); }
  // Counts the visibles of each kind in the bins.
  i32 CountVisibles(TClassId kind) {
    i32 n = 0;
    for (TVXZBinEntry* e = manager->BeginVisibles(); e; e = manager->IterNext(e)) {
      // Entries of other layers or without a visible are passed over, so a visible is not counted
      // again for an entry it may have there.
      if (e->layer == 0 && e->visible && e->visible->CastTo(kind)) ++n;
    }
    return n;
  }

  std::unique_ptr<TVXEntityDescFull> desc;
  std::optional<CVXVisibleSeams> visibles;
};

TEST_F(VisibleObjTest, ObjectsGetVisiblesOnlyNearTheView) {
  MakeMap(8192);
  // In the view: a visible standing in state 0, turned to the object's facing.
  CVXMapObj* near = PlaceUnit({300, 300});
  ASSERT_NE(VisibleOf(near), nullptr);
  EXPECT_EQ(VisibleOf(near)->stateCode, VISIBLE_STATE_BASE);
  EXPECT_EQ(VisibleOf(near)->row, static_cast<i32>(near->GetDirectionFrame()));
  EXPECT_EQ(VisibleOf(near)->GetScreenPos(), CVXVisibleManager::MapToScreen(300, 300));
  // Far from it: none.
  CVXMapObj* far = PlaceUnit({5000, 5000});
  EXPECT_EQ(far->Visible, nullptr);

  // The view moves to the far object: it gets its visible, the near one loses its.
  const TPoint s = CVXVisibleManager::MapToScreen(5000, 5000);
  // Rect edges are inclusive: from s.x - 320 to s.x + 319 is 640 pixels, with the object's point
  // in the middle.
  manager->SetViewRect({s.x - 320, s.y - 240, s.x + 319, s.y + 239});
  EXPECT_NE(VisibleOf(far), nullptr);
  EXPECT_EQ(near->Visible, nullptr) << "the view deleted it and the object forgot it";

  // Off the map the visible goes with the object's place.
  far->SetPosition(g_NoPoint, true, true);
  EXPECT_EQ(far->Visible, nullptr);
  EXPECT_EQ(CountVisibles(CVXVisibleObj::CLASS_ID), 0);
  // Taken off the map, the object is deleted here by the test itself.
  delete far;
}

TEST_F(VisibleObjTest, ObjectAnimationReachesItsVisible) {
  MakeMap(8192);
  CVXMapObj* o = PlaceUnit({300, 300});
  (void)o->StartAnim(0, {700, 300}, g_NoPoint, 0, 0);
  // The animation starts on the synchronised clock while the visible's own
  // still stands a unit behind: the visible starts moving all the same.
  (void)timers->AdvanceTo(1);
  CVXVisibleObj* v = VisibleOf(o);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->stateCode, 0);
  // The step is the whole way from start to destination, 700 - 300 = 400, and does not shrink as
  // the visible moves.
  EXPECT_EQ(v->moveDX, 400);
  (void)timers->AdvanceTo(201);
  // The move runs from time 1 to 401, so at 201 half of the 400 pixels are done: 300 + 200 = 500.
  EXPECT_EQ(v->x, 500) << "half way";
  (void)timers->AdvanceTo(401);  // the end: the end state at the destination
  EXPECT_EQ(v->stateCode, VISIBLE_STATE_BASE + 1);
  EXPECT_EQ(v->GetScreenPos(), CVXVisibleManager::MapToScreen(700, 300));
}

TEST_F(VisibleObjTest, HighlightShowsOnlyInsideTheScrollBounds) {
  MakeMap(8192);
  CVXMapObj* o = PlaceUnit({300, 300});
  CVXVisibleObj* v = VisibleOf(o);
  ASSERT_NE(v, nullptr);
  // One flat colour lets countRed compare pixels with exactly 0x7C00, which is pure red in the 555
  // format.
  v->flatHighlight = 1;
  v->SetHighlight(0x7C00);
  auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  const auto countRed = [&] {
    i32 n = 0;
    for (i32 y = 0; y < 480; ++y) {
      for (i32 x = 0; x < 640; ++x) n += bitmap->GetPixel(x, y) == 0x7C00;
    }
    return n;
  };
  {
    // The inner scope ends the drawing context before its bitmap is read and, further down,
    // replaced.
    CMemoryDC dc(bitmap.get());
    v->Draw(dc, v->highlightEntry);
  }
  EXPECT_GT(countRed(), 0);
  // A fresh bitmap is needed, since the red pixels of the first drawing would otherwise still be
  // counted.
  bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  // The position lies past the scroll bounds' right edge (the band near the
  // map's right and bottom edges): no highlight.
  manager->SetScrollBounds({0, 0, v->x - 1, 8000});
  {
    CMemoryDC dc(bitmap.get());
    v->Draw(dc, v->highlightEntry);
  }
  EXPECT_EQ(countRed(), 0);
  v->SetHighlight(-1);
}

TEST_F(VisibleObjTest, HighlightAndBarWidenTheRect) {
  MakeMap(8192);
  CVXVisibleObj* v = VisibleOf(PlaceUnit({300, 300}));
  ASSERT_NE(v, nullptr);
  // Without highlight or bar this is the image's rect alone, relative to the visible's position.
  EXPECT_EQ(v->GetCurrentRect(), (TRect{-5, -20, 4, -1}));
  v->SetHighlight(0x7FFF);
  v->highlightDX = 2;
  // Sideways the rect is the class radius of 20 set in SetUp, shifted by highlightDX: 2 - 20 = -18
  // and 2 + 20 = 22.
  EXPECT_EQ(v->GetCurrentRect(), (TRect{-18, -39, 22, 41}));
  // The value -1 takes the highlight away, so the next rect shows the bar's share alone.
  v->SetHighlight(-1);
  v->barColour = 0x03E0;
  v->barY = -30;
  // The bar reaches 20 pixels to each side and one line above barY, -30 - 1 = -31. The bottom
  // stays at the image's -1.
  EXPECT_EQ(v->GetStateRect(0), (TRect{-20, -31, 20, -1}));
}

TEST_F(VisibleObjTest, HealthBarsDrawLengthRestAndMode) {
  MakeMap(8192);
  auto* bars = new CVXHealthBars;
  // The constructor registers the object in g_HealthBars; no separate call does it.
  EXPECT_EQ(g_HealthBars, bars);
  CVXVisibleObj* v = VisibleOf(PlaceUnit({300, 300}));
  ASSERT_NE(v, nullptr);
  v->barColour = 0x03E0;
  v->barY = -25;
  const i32 y0 = v->y - 25, left = v->x - 20, right = v->x + 19;
  struct Case {
    const char* name;
    i32 mode;
    // Filled part of the bar on a scale where 40 is full.
    i16 length;
    i32 green, black;  // pixels of each on the bar's first line
  };
  const Case cases[] = {
      {"full bar: no black rest", 1, 40, 41, 0},
      {"half bar", 2, 10, 10, 30},
      {"mode 0 draws nothing", 0, 10, 0, 0},
  };
  const i32 savedMode = g_ViewLocal.healthBarMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ViewLocal.healthBarMode = c.mode;
    v->barLength = c.length;
    auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
    CMemoryDC dc(bitmap.get());
    // The background is neither the bar's green nor black, so pixels the bar leaves alone fall
    // into neither count.
    dc.FillRect(dc.GetBounds(), 0x1234);
    bars->Draw(dc, bars->entry);
    i32 green = 0, black = 0;
    // Looks at 41 columns, from x - 20 to x + 20. A full bar colours all of them; at length 10
    // there are 10 green and 30 black, and one column keeps the background.
    for (i32 x = left; x <= right + 1; ++x) {
      green += bitmap->GetPixel(x, y0) == 0x03E0;
      black += bitmap->GetPixel(x, y0) == 0;
    }
    EXPECT_EQ(green, c.green);
    EXPECT_EQ(black, c.black);
  }
  g_ViewLocal.healthBarMode = savedMode;
  // The bars stay when the view moves.
  manager->SetViewRect({1000, 1000, 1639, 1479});
  EXPECT_EQ(g_HealthBars, bars);
  // One object draws the bars of the whole view, so its rect follows the view instead of staying
  // at a place on the map.
  EXPECT_EQ(bars->GetRect(), manager->GetViewRect());
}

// Units crowded with their bars over each other and over their neighbours'
// bodies; each step some move and small rects across bars are redrawn. The
// screen drawn piece by piece equals a full redraw of the view at every step.
TEST_F(VisibleObjTest, BarsRedrawnPieceByPieceEqualAFullRedraw) {
  // Ground whose colour depends on both coordinates, so a piece restored at the wrong place or not
  // restored at all differs from the full redraw. It paints only inside the clip rect, whose right
  // and bottom edges are included.
  struct TStripedGround final : IVXViewObjects {
    void DrawGround(CDC& surface) override {
      const TWinRect clip = surface.GetClipRect();
      for (i32 y = clip.top; y <= clip.bottom; ++y) {
        for (i32 x = clip.left; x <= clip.right; ++x) {
          surface.SetPixel(static_cast<i16>(x), static_cast<i16>(y), static_cast<u32>(x * 3 + y * 11) & 0x7FFF);
        }
      }
    }
  };
  const TServiceScope<IVXViewObjects, TStripedGround> ground(g_ViewObjects);
  MakeMap(8192);
  new CVXHealthBars;
  const i32 savedMode = g_ViewLocal.healthBarMode;
  g_ViewLocal.healthBarMode = 1;
  // The fixed seed repeats the same layout and moves on every run, so a failing step can be
  // reproduced.
  std::mt19937 rng(77);
  // Gives 0 to n - 1; n must be above zero because it is the divisor.
  auto rnd = [&rng](i32 n) { return static_cast<i32>(rng() % static_cast<u32>(n)); };
  std::vector<CVXMapObj*> units;
  for (i32 i = 0; i < 40; ++i) {
    CVXMapObj* o = PlaceUnit({40 + rnd(560), 60 + rnd(590)});
    CVXVisibleObj* v = VisibleOf(o);
    ASSERT_NE(v, nullptr);
    v->barColour = static_cast<i32>(0x0400 + rnd(0x7000));
    v->barLength = static_cast<i16>(rnd(41));
    v->barY = static_cast<i16>(-22 - rnd(12));
    // The colour and height of a bar change the visible's rect but are plain fields here, so the
    // visible is refitted after they are set.
    v->Refit();
    units.push_back(o);
  }
  const TRect view = manager->GetViewRect();
  const i32 w = view.right - view.left + 1, h = view.bottom - view.top + 1;
  auto screen = render_test::MakeBitmap(w, h, PIXEL_555);
  CMemoryDC screenDc(screen.get());
  // The screen bitmap starts without any picture, so the whole view has to be dirty for the first
  // comparison to hold.
  manager->InvalidateRect(view);
  // Each pass draws what is dirty, compares, and only then makes new changes. The comparison at
  // step 5 therefore checks the moves and rects made at the end of step 4.
  for (i32 step = 0; step < 20; ++step) {
    (void)manager->DrawDirty(screenDc);
    // The reference is drawn on a new bitmap from all collected entries, so it does not depend on
    // which parts were marked dirty.
    auto full = render_test::MakeBitmap(w, h, PIXEL_555);
    CMemoryDC fullDc(full.get());
    std::vector<TVXZBinEntry*> all;
    manager->CollectEntries(all, true);
    manager->DrawRegion(fullDc, view, all);
    i32 differ = 0;
    for (i32 y = 0; y < h; ++y) {
      for (i32 x = 0; x < w; ++x) differ += screen->GetPixel(x, y) != full->GetPixel(x, y);
    }
    ASSERT_EQ(differ, 0) << "step " << step;
    if (step == 0) {
      // The units' images draw nothing here: what is not ground is bars.
      i32 bars = 0;
      for (i32 y = 0; y < h; ++y) {
        for (i32 x = 0; x < w; ++x) bars += full->GetPixel(x, y) != (static_cast<u32>(x * 3 + y * 11) & 0x7FFF);
      }
      // Guards against an empty success: two pictures without bars would also be equal.
      EXPECT_GT(bars, 1000);
    }
    // Counting down to zero inclusive makes one to three moves. The same unit may be picked more
    // than once.
    for (i32 k = rnd(3); k >= 0; --k) {
      CVXMapObj* o = units[static_cast<size_t>(rnd(static_cast<i32>(units.size())))];
      // Each coordinate shifts by -30 to 30 and is then clamped, which keeps units crowded
      // together instead of letting them drift away.
      const TPoint to{std::clamp(o->Pos.x + rnd(61) - 30, 40, 600), std::clamp(o->Pos.y + rnd(61) - 30, 60, 650)};
      o->SetPosition(to, true, true);
    }
    for (i32 k = rnd(4); k >= 0; --k) {
      const i32 x = rnd(w - 8), y = rnd(h - 8);
      // The rects are 1 to 40 pixels wide and 1 to 6 high, thin enough to cut through bars. With a
      // view 640 wide, x can be 631 and the right edge 670, so some reach past the view.
      manager->InvalidateRect({x, y, x + rnd(40), y + rnd(6)});
    }
  }
  g_ViewLocal.healthBarMode = savedMode;
}

TEST_F(VisibleObjTest, DecorationCellsGetVisiblesOnceWhenTheyComeIntoView) {
  MakeMap(8192);
  // The low part of the cell value picks the entry in g_DecorTypes that SetUp filled for BUSH.
  map->GetDecorGrid().Set(320, 320, 0x0100 | BUSH);
  map->GetDecorGrid().Set(6000, 6000, 0x0100 | BUSH);
  map->CreateDecorVisibles(map->GetBounds(), nullptr);
  EXPECT_EQ(CountVisibles(CVXVisibleDecorObj::CLASS_ID), 1) << "only the cell in the view";
  // A small scroll: the cell met the previous view, no second visible.
  manager->SetViewRect({8, 0, 647, 479});
  EXPECT_EQ(CountVisibles(CVXVisibleDecorObj::CLASS_ID), 1);
  // Far away and back: deleted, then made again.
  const TPoint s = CVXVisibleManager::MapToScreen(6000, 6000);
  manager->SetViewRect({s.x - 320, s.y - 240, s.x + 319, s.y + 239});
  // The count is again one, but for the other cell: the first visible went away as the far one was
  // made.
  EXPECT_EQ(CountVisibles(CVXVisibleDecorObj::CLASS_ID), 1);
  manager->SetViewRect({0, 0, 639, 479});
  EXPECT_EQ(CountVisibles(CVXVisibleDecorObj::CLASS_ID), 1);
  // A type without an entity has no rect and no visible.
  TRect r;
  DecorScreenRect(0x0100 | 9, 320, 320, &r);
  EXPECT_TRUE(r.IsEmpty());
}

TEST_F(VisibleObjTest, AtMostTwelveDecorationsPlayAtOnce) {
  MakeMap(8192);
  std::vector<CVXVisibleDecorObj*> decor;
  for (i32 i = 0; i < 13; ++i) {
    auto* d = new CVXVisibleDecorObj({64 * i, 320}, 0x0100 | BUSH);
    // Set before Start, so that the waiting the thread does already uses this delay.
    d->idleDelay = 100;
    d->Start();
    decor.push_back(d);
  }
  (void)RealTime().AdvanceTo(1);
  EXPECT_EQ(g_ViewLocal.decorAnimCount, 12);
  // Twelve slots are taken in the order of starting, which leaves the thirteenth, index 12,
  // without one.
  EXPECT_EQ(decor[12]->playing, 0);
  (void)RealTime().AdvanceTo(399);
  EXPECT_EQ(decor[12]->playing, 0) << "waits while twelve play";
  (void)RealTime().AdvanceTo(400);
  EXPECT_EQ(decor[12]->playing, 1) << "starts once the others finished";
  EXPECT_EQ(g_ViewLocal.decorAnimCount, 1);
  for (CVXVisibleDecorObj* d : decor) delete d;
  // The last decoration was still playing when deleted, so its destructor has to give the slot
  // back; otherwise the count would stay at 1.
  EXPECT_EQ(g_ViewLocal.decorAnimCount, 0);
}

TEST_F(VisibleObjTest, NoObjectAnimationsKeepsStateZeroAndTheThread) {
  MakeMap(8192);
  g_ViewLocal.noObjectAnimations = 1;
  auto d = std::make_unique<CVXVisibleDecorObj>(TPoint{320, 320}, 0x0100 | BUSH);
  d->Start();
  (void)RealTime().AdvanceTo(5000);
  // Even after a long time the decoration stands in its base state and takes none of the twelve
  // slots, though its thread remains.
  EXPECT_EQ(d->stateCode, VISIBLE_STATE_BASE);
  EXPECT_EQ(g_ViewLocal.decorAnimCount, 0);
  EXPECT_NE(d->FindThread(DECOR_PLAY_THREAD_ID), nullptr);
}

TEST_F(VisibleObjTest, DecorationObjectSavesAndShowsItsDirection) {
  MakeMap(8192);
  CVXScriptClass& c = AddClass("Well", 0);
  c.entity = desc.get();
  auto obj = std::make_unique<CVXDecorObj>(&c);
  obj->InitMaxScripts();
  obj->SetDirection(1, 0);
  obj->SetPosition({320, 320}, true, true);
  auto* v = ObjectCast<CVXVisibleDecorObj>(obj->Visible);
  ASSERT_NE(v, nullptr) << "a decoration object near the view gets its visible";
  EXPECT_EQ(v->stateCode, VISIBLE_STATE_BASE);
  EXPECT_EQ(v->row, static_cast<i32>(obj->GetDirectionFrame()));
  // A row other than zero makes the direction check after loading meaningful, as a lost direction
  // could otherwise pass for the default.
  EXPECT_NE(v->row, 0);
  // Gives the saved flags a bit set on purpose, to be compared after loading.
  obj->AddFlags(0x40);

  std::string listing;
  {
    CVXPersistStreamDump dump(listing);
    obj->Persist(dump);
  }
  const size_t decorAt = listing.find("DecorObj"), mapObjAt = listing.find("MapObj");
  ASSERT_NE(decorAt, std::string::npos);
  EXPECT_LT(decorAt, mapObjAt) << "the map object's record lies inside the section";

  const auto bytes = Save([&](CVXPersistStream& s) { obj->Persist(s); });
  // Copied out now because the original is destroyed before the loaded object is compared with it.
  const u32 flags = obj->dwFlags, frame = obj->GetDirectionFrame();
  obj.reset();
  EXPECT_EQ(CountVisibles(CVXVisibleDecorObj::CLASS_ID), 0) << "the object took its visible along";
  CVXDecorObj loaded;
  // Load returns null on success. The loaded object starts without a class, so the class found
  // below must come from the saved bytes.
  ASSERT_EQ(Load(bytes, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_EQ(loaded.Pos, (TPoint{320, 320}));
  EXPECT_EQ(loaded.dwFlags, flags);
  EXPECT_EQ(loaded.GetScriptClass(), &c);
  EXPECT_EQ(loaded.GetDirectionFrame(), frame);
}

TEST_F(VisibleObjTest, DestinationLocksShowOnlyWhenAsked) {
  MakeMap(8192);
  CVXScriptClass& c = AddClass("DestLock", 0);
  c.entity = desc.get();
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    // The scope lives for one pass of the loop, so each pass sets its own answer to whether locks
    // are shown.
    world_test::TWorldModeScope mode(g_WorldMode);
    mode.impl.destLocks = shown;
    auto lock = std::make_unique<CVXDestLock>(&c, TPoint{300, 300}, nullptr);
    EXPECT_EQ(lock->Visible != nullptr, shown);
    // Clears the dirt made by creating the lock, so that IsDirty below reports only what its
    // destruction caused.
    ClearDirty();
    lock.reset();
    EXPECT_EQ(manager->IsDirty(), shown) << "a shown lock is redrawn away";
    EXPECT_EQ(CountVisibles(CVXVisibleObj::CLASS_ID), 0);
  }
}

TEST_F(VisibleObjTest, EntityPointsBecomeDestinationLocksOnTheMap) {
  MakeMap(8192);
  // Offsets are screen pixels from the object's screen point; one would lie
  // left of the screen's origin for an object near the map's west edge.
  desc->points[0] = {10, -20, DEST_LOCK_POINT_MIDDLE};
  desc->points[1] = {-300, 0, DEST_LOCK_POINT_SMALL};
  for (const TPoint at : {TPoint{1000, 1000}, TPoint{100, 1000}}) {
    SCOPED_TRACE(at.x);
    CVXMapObj* house = PlaceUnit(at);
    house->dwFlags &= ~MAPOBJ_UNIT;
    TVXDestLockPoint points[DEST_LOCK_POINT_SLOTS];
    ASSERT_TRUE(g_WorldEntities.IsRegistered());
    const u32 n = g_WorldEntities->EntityDestLockPoints(*house, points, DEST_LOCK_POINT_SLOTS);
    const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
    // At x = 1000 the second point lies at screen x 700 and counts. At x = 100 it would be 100 -
    // 300 = -200, so it is left out and one point remains.
    ASSERT_EQ(n, at.x == 1000 ? 2u : 1u);
    // The offset is added in screen pixels first and the sum converted to the map, not the other
    // way round.
    EXPECT_EQ(points[0].pos, CVXVisibleManager::ScreenToMap(s.x + 10, s.y - 20));
    EXPECT_EQ(points[0].kind, DEST_LOCK_POINT_MIDDLE);
    CreateDestLocks(*house);
    TMapObjList locks;
    map->FindObjectsInRect(locks, map->GetBounds(), MAPOBJ_DEST_LOCK, nullptr, nullptr, -1);
    EXPECT_EQ(locks.size(), n);
    // The search covers the whole map, so locks left from the first pass would make the second
    // find 3 instead of 1.
    for (CVXMapObj* lock : locks) delete lock;
  }
  desc->points = {};
}

}  // namespace
}  // namespace visible_test
