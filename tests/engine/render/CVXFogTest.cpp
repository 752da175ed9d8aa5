#include "engine/render/CVXFog.h"

#include <map>
#include <tuple>
#include <utility>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/world/CVXExploration.h"
#include "tests/engine/render/FogFixture.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/world/WorldFakes.h"
#include "zovm/gfx/CDC.h"

namespace visible_test {
namespace {

// The rim value of a cell at squared distance t from an object of sight r,
// computed as the fog computes it (single precision).
u16 RimValue(i32 r, i32 t) {
  const float f = static_cast<float>(r) * static_cast<float>(r);
  const float g = static_cast<float>(r - 32) * static_cast<float>(r - 32);
  return static_cast<u16>(static_cast<i32>((f - static_cast<float>(t)) * (7680.0f / (f - g))) + 0x2000);
}

TEST_F(FogTest, SightCirclesGiveTheirValuesAtAndInsideTheRadius) {
  fog->HideExploration();
  struct Probe {
    i32 distance;
    u16 want;
  };
  struct Case {
    const char* name;
    i32 sight;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"sight 160", 160, {{0, 0x3E00}, {128, 0x3E00}, {144, RimValue(160, 144 * 144)}, {160, 0x2000}, {176, 0x2000}}},
      {"sight 400", 400, {{368, 0x3E00}, {384, RimValue(400, 384 * 384)}, {400, 0x2000}}},
      // At and below the smallest sight with a rim (16) the circle is hard-edged.
      {"sight 16", 16, {{0, 0x3E00}, {16, 0x3E00}, {32, 0x2000}}},
      {"sight 10", 10, {{0, 0x3E00}, {16, 0x2000}}},
      {"sight 0 reveals nothing", 0, {{0, 0x2000}}},
      {"negative sight reveals nothing", -40, {{0, 0x2000}}},
      {"huge sight covers the window", 1000000, {{0, 0x3E00}, {256, 0x3E00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMapObj* scout = PlaceScout({400, 400}, c.sight);
    RecomputeNow();
    // Left and down from the scout: the window reaches 400 left and 672 down.
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(p.distance);
      EXPECT_EQ(Cell(400 - p.distance, 400), p.want);
      EXPECT_EQ(Cell(400, 400 + p.distance), p.want);
    }
    delete scout;
  }
}

// Circles of every kind of sight (hard-edged, with a rim, reaching past the
// window, centred left of, on and right of cell corners), many overlapping
// or each on its own, give every cell of the window the largest value any
// one circle gives it.
TEST_F(FogTest, CirclesGiveEveryCellTheLargestValueOfAnyCircle) {
  fog->HideExploration();
  manager->SetViewRect({1000, 600, 1639, 1079});
  struct TSightByPlace final : IVXFogQueries {
    std::map<std::pair<i32, i32>, i32> sights;
    i32 ObjectSight(CVXMapObj& o) override {
      const auto found = sights.find({o.Pos.x, o.Pos.y});
      return found == sights.end() ? 0 : found->second;
    }
  };
  TServiceScope<IVXFogQueries, TSightByPlace> places(g_FogQueries);
  const TRect window = fog->GetWindow();
  u32 seed = 12345;
  auto next = [&seed](i32 range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<i32>((seed >> 8) % static_cast<u32>(range));
  };
  struct Layout {
    const char* name;
    std::vector<i32> sights;
    i32 count;
    bool spaced;  // one circle per 400-unit square of the window, else anywhere near it
  };
  const Layout layouts[] = {
      {"overlapping", {1, 10, 15, 16, 17, 31, 32, 33, 47, 48, 100, 161, 255, 300, 301, 362, 500, 777}, 60, false},
      {"apart", {17, 33, 47, 100, 161, 190, 170, 150}, 8, true},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    places.impl.sights.clear();
    std::vector<std::pair<CVXMapObj*, i32>> scouts;
    for (i32 i = 0; i < layout.count; ++i) {
      const TPoint at = layout.spaced ? TPoint{window.left + 200 + 400 * (i % 2) + next(33) - 16,
                                               window.top + 200 + 400 * (i / 2) + next(33) - 16}
                                      : TPoint{window.left - 500 + next(window.right - window.left + 1000),
                                               window.top - 500 + next(window.bottom - window.top + 1000)};
      const i32 sight = layout.sights[static_cast<size_t>(i) % layout.sights.size()];
      if (places.impl.sights.count({at.x, at.y})) continue;
      places.impl.sights[{at.x, at.y}] = sight;
      scouts.emplace_back(PlaceScout(at, 100), sight);
    }
    RecomputeNow();
    i32 rim = 0;
    for (i32 row = 0; row < fog->GetRows(); ++row) {
      for (i32 col = 0; col < fog->GetStride(); ++col) {
        const TPoint p{window.left + 16 * col, window.top + 16 * row};
        i32 want = 0x2000;
        for (const auto& [scout, r] : scouts) {
          const i64 dx = p.x - scout->Pos.x, dy = p.y - scout->Pos.y;
          const i64 t = dx * dx + dy * dy;
          const float f = static_cast<float>(r) * static_cast<float>(r);
          const float g = static_cast<float>(r - 32) * static_cast<float>(r - 32);
          const float ft = static_cast<float>(t);
          const i32 v = ft > f ? 0x2000 : ft <= g ? 0x3E00 : RimValue(r, static_cast<i32>(t));
          want = std::max(want, v);
        }
        if (want != 0x2000 && want != 0x3E00) ++rim;
        ASSERT_EQ(fog->CurrentAt(col, row), want) << p.x << "," << p.y;
      }
    }
    EXPECT_GT(rim, 10) << "the case reaches the rims";
    for (auto& [scout, r] : scouts) delete scout;
  }
}

// Eight objects around a ninth, one per 256-unit cell at the map's top-left. The middle one sees
// far (900), but its class's sight decides whether its cell is filled
// wholesale instead of drawing its circle.
TEST_F(FogTest, WholesaleCellsNeedAClassSightAbove362) {
  fog->HideExploration();
  struct TFarMiddle final : IVXFogQueries {
    i32 ObjectSight(CVXMapObj& o) override { return o.Pos == TPoint{384, 384} ? 900 : o.GetScriptClass()->sight; }
  };
  const TServiceScope<IVXFogQueries, TFarMiddle> sights(g_FogQueries);
  for (const auto& [classSight, far, middle] : {std::tuple{362, 0x3E00, 0x3E00}, std::tuple{363, 0x2000, 0x3C00}}) {
    SCOPED_TRACE(classSight);
    std::vector<CVXMapObj*> block;
    for (i32 j = 0; j < 3; ++j) {
      for (i32 i = 0; i < 3; ++i) block.push_back(PlaceScout({128 + 256 * i, 128 + 256 * j}, classSight));
    }
    RecomputeNow();
    EXPECT_EQ(Cell(384, 1040), far) << "656 units below the middle object: only its own circle reaches";
    // The top row's cells are interior too (their neighbours above lie off
    // the map); the bottom row's are not, and their circles reach up to 277.
    EXPECT_EQ(Cell(384, 256), middle);
    for (CVXMapObj* o : block) delete o;
  }
}

TEST_F(FogTest, SwitchesChooseBetweenSightFogAndExploration) {
  map->GetExploration().ExploreCircleExact(320, 320, 500, 1);
  PlaceScout({320, 320}, 100);
  // In sight, explored but out of sight, never explored (its slot untouched).
  const TPoint seen{320, 320}, explored{320, 640}, dark{320, 1056};
  struct Case {
    const char* name;
    bool fogShown, explorationShown;
    u16 seen, explored, dark;
  };
  const Case cases[] = {
      {"fog and exploration", true, true, 0x3C00, 0x2000, 0},
      {"fog only", true, false, 0x3E00, 0x2000, 0x2000},
      {"exploration only", false, true, 0x3C00, 0x3C00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fogShown ? fog->Show() : fog->Hide();
    c.explorationShown ? fog->ShowExploration() : fog->HideExploration();
    RecomputeNow();
    EXPECT_EQ(Cell(seen.x, seen.y), c.seen);
    EXPECT_EQ(Cell(explored.x, explored.y), c.explored);
    EXPECT_EQ(Cell(dark.x, dark.y), c.dark);
  }
  // Both off: nothing is recomputed.
  fog->Hide();
  fog->HideExploration();
  map->GetExploration().ExploreAll();
  RecomputeNow();
  EXPECT_EQ(Cell(dark.x, dark.y), 0);
}

TEST_F(FogTest, TheFadeReachesItsTargetInFourStepsAndRepaintsOnlyWhatChanges) {
  fog->HideExploration();
  CVXMapObj* scout = PlaceScout({400, 400}, 160);
  RecomputeNow();
  fog->Restart();
  scout->SetPosition({4000, 4000}, true, true);  // far outside the window
  ClearDirty();
  const u16 rimBefore = Cell(544, 400);
  // Three steps without a recompute change nothing.
  for (u32 t : {0u, 100u, 200u}) (void)RealTime().AdvanceTo(t);
  EXPECT_EQ(Cell(400, 400), 0x3E00);
  EXPECT_FALSE(manager->IsDirty());
  // The fourth recomputes: a quarter of the way per step, the rest of the
  // view untouched.
  const u16 wantCentre[] = {0x3E00 - 1920, 0x3E00 - 2 * 1920, 0x3E00 - 3 * 1920, 0x2000};
  for (u32 step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    (void)RealTime().AdvanceTo(300 + 100 * step);
    EXPECT_EQ(Cell(400, 400), wantCentre[step]);
    if (step == 0) {
      TRect rects[64];
      const i32 n = manager->GetDirtyRects(rects, 64);
      ASSERT_GT(n, 0);
      const TPoint centre = CVXVisibleManager::MapToScreen(400, 400), far = CVXVisibleManager::MapToScreen(50, 50);
      bool centreDirty = false, farDirty = false;
      for (i32 i = 0; i < n; ++i) {
        centreDirty = centreDirty || centre.IsInRect(rects[i]);
        farDirty = farDirty || far.IsInRect(rects[i]);
      }
      EXPECT_TRUE(centreDirty);
      EXPECT_FALSE(farDirty);
    }
  }
  EXPECT_LE(Cell(544, 400) - 0x2000, 3) << "the rim, " << rimBefore << " at first, ends within 3 of the fog";
  EXPECT_GE(Cell(544, 400), 0x2000);
}

TEST_F(FogTest, StepDelayFollowsTheGameSpeed) {
  struct Case {
    i32 speed;
    u32 delay;
  };
  // A zero or negative speed would divide by zero; above 100000 the delay
  // would be 0 and the step would fire again in the same pass.
  const Case cases[] = {{0, 100}, {-5, 100}, {500, 100}, {1000, 100}, {2000, 50}, {100000, 1}, {250000, 1}};
  for (const Case& c : cases) EXPECT_EQ(FogStepDelay(c.speed), c.delay) << c.speed;

  // The running fog reads the speed from the view settings; without any it steps every 100.
  fog->Restart();
  (void)RealTime().AdvanceTo(0);
  ASSERT_NE(fog->FindThread(FOG_THREAD_ID), nullptr);
  EXPECT_EQ(fog->FindThread(FOG_THREAD_ID)->time, 100u);
  struct TSpeed final : IVXViewSettings {
    i32 GameSpeed() override { return speed; }
    i32 speed = 0;
  };
  TServiceScope<IVXViewSettings, TSpeed> settings(g_ViewSettings);
  settings.impl.speed = 4000;
  (void)RealTime().AdvanceTo(100);
  EXPECT_EQ(fog->FindThread(FOG_THREAD_ID)->time, 125u);
  settings.impl.speed = 0;
  (void)RealTime().AdvanceTo(125);
  EXPECT_EQ(fog->FindThread(FOG_THREAD_ID)->time, 225u);
}

TEST_F(FogTest, ScrollingKeepsTheOverlapAndShowsExposedStripsFinished) {
  fog->HideExploration();
  CVXMapObj* scout = PlaceScout({300, 300}, 160);
  RecomputeNow();
  fog->Restart();
  // Mid-fade: the scout moved and one step of the new fade is done.
  scout->SetPosition({620, 500}, true, true);
  for (u32 t = 0; t <= 300; t += 100) (void)RealTime().AdvanceTo(t);
  ASSERT_NE(fog->DeltaAt(624 / 16, 496 / 16), 0) << "the fade is under way";
  std::map<std::pair<i32, i32>, std::pair<u16, u16>> before;
  const TPoint o = fog->GetOrigin();
  for (i32 row = 0; row < fog->GetRows(); ++row) {
    for (i32 col = 0; col < fog->GetStride(); ++col) {
      before[{o.x + 16 * col, o.y + 16 * row}] = {fog->CurrentAt(col, row), fog->DeltaAt(col, row)};
    }
  }
  const TRect oldWindow = fog->GetWindow();

  manager->SetViewRect({64, 48, 703, 527});
  const TRect window = fog->GetWindow();
  ASSERT_EQ(window.right - window.left, oldWindow.right - oldWindow.left);
  // A second fog computes the new window from scratch: the exposed strips
  // must show exactly its final picture.
  CVXFog* fresh = new CVXFog(&RealTime());
  fresh->HideExploration();
  fresh->OnViewMoved();
  g_Fog = fog;
  i32 kept = 0, exposed = 0;
  for (i32 row = 0; row < fog->GetRows(); ++row) {
    for (i32 col = 0; col < fog->GetStride(); ++col) {
      const TPoint p{window.left + 16 * col, window.top + 16 * row};
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      // The overlap's cells move along; its last row and column of corners
      // belong to the exposed strips.
      if (p.IsInRect({oldWindow.left, oldWindow.top, oldWindow.right - 1, oldWindow.bottom - 1})) {
        ++kept;
        const std::pair<u16, u16> old = before[std::pair{p.x, p.y}];
        EXPECT_EQ(fog->CurrentAt(col, row), old.first);
        EXPECT_EQ(fog->DeltaAt(col, row), old.second);
      } else {
        ++exposed;
        EXPECT_EQ(fog->CurrentAt(col, row), fresh->CurrentAt(col, row));
        EXPECT_EQ(fog->DeltaAt(col, row), 0);
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(exposed, 0);
  delete fresh;
  g_Fog = fog;

  // A jump past the old window recomputes everything at once.
  manager->SetViewRect({4000, 4000, 4639, 4479});
  EXPECT_EQ(Cell(fog->GetWindow().left, fog->GetWindow().top), 0x2000);
  EXPECT_EQ(fog->DeltaAt(0, 0), 0);
}

class FogHidingTest : public FogTest {
 public:
  void SetUp() override {
    FogTest::SetUp();
    fog->HideExploration();
    for (const char* name : {"Watersteps", "Arrow", "DestLock"}) AddClass(name, 0).entity = desc.get();
    CVXScriptClass& animal = AddClass("Animal", 0);
    CVXScriptClass& wolf = AddClass("Wolf", 0);
    wolf.parent = &animal;
    wolf.entity = desc.get();
    PlaceScout({200, 200}, 200);
    RecomputeNow();
  }
  // Player bit 4's relation shows its units; the "Arrow" class is a shot.
  struct TRelationsAndShots final : IVXFogQueries {
    u32 OwnerRelation(CVXMapObj& unit) override { return (unit.dwFlags & 4) ? 0x10u : 0u; }
    bool IsArrowShot(CVXMapObj& o) override { return o.GetScriptClass()->name == "Arrow"; }
  };
  TServiceScope<IVXFogQueries, TRelationsAndShots> queries{g_FogQueries};
  world_test::TWorldModeScope mode{g_WorldMode};
};

TEST_F(FogHidingTest, TheFogHidesUnitsShotsAndWaterStepsOnly) {
  const TPoint inSight{220, 220}, inFog{500, 600};
  struct Case {
    const char* name;
    const char* className;
    u32 flags;
    TPoint at;
    bool fogHidden;
    bool visibleDestLocks;
    bool leftAlone = false;  // the fog never changes its flag
  };
  const Case cases[] = {
      {"unit in sight", "Unit", MAPOBJ_UNIT | 2, inSight, false, false},
      {"unit in the fog", "Unit", MAPOBJ_UNIT | 2, inFog, true, false},
      {"unit of a player whose relation shows it", "Unit", MAPOBJ_UNIT | 4, inFog, false, false},
      {"restricted unit in sight", "Unit", MAPOBJ_UNIT | MAPOBJ_RESTRICTED | 2, inSight, true, false},
      {"animal in the fog", "Wolf", MAPOBJ_UNIT | 2, inFog, false, false},
      {"building in the fog", "House", MAPOBJ_BUILDING | 2, inFog, false, false, true},
      {"water steps in the fog", "Watersteps", 2, inFog, true, false},
      {"water steps in sight", "Watersteps", 2, inSight, false, false},
      {"arrow shot in the fog", "Arrow", 2, inFog, true, false},
      {"destination lock left alone while locks are not shown", "DestLock", MAPOBJ_DEST_LOCK | MAPOBJ_UNIT | 2, inFog,
       false, false, true},
      {"destination lock hidden like a unit while locks are shown", "DestLock", MAPOBJ_DEST_LOCK | MAPOBJ_UNIT | 2,
       inFog, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mode.impl.destLocks = c.visibleDestLocks;
    CVXMapObj* o = Place(c.className, c.at, c.flags);
    ASSERT_NE(o->Visible, nullptr);
    EXPECT_EQ(o->Visible->IsFogHidden(), c.fogHidden) << "when the visible is made";
    o->Visible->SetFogHidden(!c.fogHidden);
    fog->RefreshFogHidden();
    EXPECT_EQ(o->Visible->IsFogHidden(), c.leftAlone ? !c.fogHidden : c.fogHidden) << "after a refresh";
    EXPECT_FALSE(o->Visible->IsHidden());
    delete o;
  }
}

TEST_F(FogHidingTest, HiddenObjectsOutsideTheWindowAndASwitchedOffFog) {
  // Hidden in the game: hidden while playing, shown in the editor.
  CVXMapObj* secret = Place("House", {220, 220}, MAPOBJ_HIDDEN);
  ASSERT_NE(secret->Visible, nullptr);
  EXPECT_TRUE(secret->Visible->IsHidden());
  mode.impl.editor = true;
  fog->RefreshFogHidden();
  EXPECT_FALSE(secret->Visible->IsHidden());

  // Outside the fog window a unit counts as hidden.
  CVXMapObj* far = Place("Unit", {300, 1100}, MAPOBJ_UNIT | 2);
  ASSERT_EQ(far->Visible, nullptr) << "too far below the view for a visible of its own";
  auto* v = new CVXVisibleObj(*far);
  EXPECT_TRUE(fog->IsObjHidden(v));
  delete v;

  // With the fog off nothing is hidden.
  CVXMapObj* unit = Place("Unit", {500, 600}, MAPOBJ_UNIT | 2);
  EXPECT_TRUE(unit->Visible->IsFogHidden());
  fog->Hide();
  fog->RefreshFogHidden();
  EXPECT_FALSE(unit->Visible->IsFogHidden());
  EXPECT_FALSE(fog->IsObjHidden(nullptr));
}

TEST_F(FogTest, PersistsItsSwitchesAndLoadsShowingBoth) {
  fog->Hide();
  const Bytes bytes = Save([&](CVXPersistStream& s) { fog->Persist(s); });
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
  fog->HideExploration();
  ASSERT_EQ(Load(bytes, [&](CVXPersistStream& s) { fog->Persist(s); }), nullptr);
  EXPECT_TRUE(fog->IsShown()) << "a load resets the switches; the game settles them afterwards";
  EXPECT_TRUE(fog->IsExplorationShown());
  EXPECT_FALSE(fog->HasBuffers()) << "until the view moves";
  manager->SetViewRect({0, 0, 639, 479});
  EXPECT_TRUE(fog->HasBuffers());

  CVXClassRegistry registry;
  RegisterFogClass(registry);
  EXPECT_EQ(registry.GetNumber(CVXFog::CLASS_ID), 65);
}

// Everything the simulation keeps: the position hash, the scheduling
// checksum, the game time and every object's place and flags.
struct TSyncState {
  u32 posHash = 0;
  u32 checksum = 0;
  u32 time = 0;
  std::vector<std::pair<TPoint, u32>> objects;
  bool operator==(const TSyncState&) const = default;
};

class FogSyncTest : public VisibleTest {
 public:
  void TearDown() override {
    visibles.reset();
    VisibleTest::TearDown();
  }
  std::optional<CVXVisibleSeams> visibles;

  // Thirty units stroll for six seconds of game time past three buildings
  // while the view scrolls and the dirty parts are drawn every 50 units.
  TSyncState Run(bool overlays) {
    DestroyMap();
    HandleTableReset();
    checksum = 0;
    g_PosSyncHash = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    MakeMap(8192);
    unitDesc = MakeDesc(&draws, 1000);
    CVXScriptClass& unit = *classes->FindClass("Unit");
    unit.entity = unitDesc.get();
    unit.sight = 300;
    buildingDesc = MakeBuildingDesc(MakeBuildingImage());
    classes->FindClass("House")->entity = buildingDesc.get();
    visibles.emplace();
    CVXFog* fog = nullptr;
    CVXTranslucentUnits* translucent = nullptr;
    if (overlays) {
      fog = new CVXFog(&RealTime());
      fog->OnViewMoved();
      fog->Restart();
      translucent = new CVXTranslucentUnits;
    }
    std::vector<CVXMapObj*> objects;
    u32 seed = 99;
    auto next = [&seed](u32 range) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<i32>((seed >> 16) % range);
    };
    for (i32 i = 0; i < 3; ++i) {
      CVXMapObj* house = NewObject("House", MAPOBJ_BUILDING | 1);
      house->SetPosition({200 + 200 * i, 400}, true, true);
      objects.push_back(house);
    }
    for (i32 i = 0; i < 30; ++i) {
      CVXMapObj* u = NewObject("Unit", MAPOBJ_UNIT | (i % 2 ? 1 : 2));
      u->InitMaxScripts();
      u->SetPosition({100 + next(800), 100 + next(800)}, true, true);
      objects.push_back(u);
    }
    auto screen = render_test::MakeBitmap(640, 480, PIXEL_555);
    CMemoryDC dc(screen.get());
    for (u32 t = 0; t <= 6000; t += 50) {
      for (CVXMapObj* o : objects) {
        if ((o->dwFlags & MAPOBJ_UNIT) && o->IsAnimDone()) {
          const TPoint to{100 + next(800), 100 + next(800)};
          const u32 delay = static_cast<u32>(next(200));
          (void)o->StartAnim(0, to, g_NoPoint, delay, 400);
        }
      }
      (void)timers->AdvanceTo(t);
      if (t % 1000 == 500) manager->SetViewRect({static_cast<i32>(t / 50), 0, static_cast<i32>(t / 50) + 639, 479});
      if (translucent) translucent->BeginFrame();
      (void)manager->DrawDirty(dc);
    }
    TSyncState state{g_PosSyncHash, checksum, timers->syncManager.CurrentTime, {}};
    for (CVXMapObj* o : objects) state.objects.push_back({o->Pos, o->dwFlags});
    if (overlays) {
      EXPECT_GT(fog->FindThread(FOG_THREAD_ID)->time, 6000u) << "the fog ran all along";
      delete fog;
      delete translucent;
    }
    DestroyMap();
    visibles.reset();
    return state;
  }

  std::unique_ptr<TVXEntityDescFull> unitDesc;
  std::unique_ptr<TVXEntityDescFull> buildingDesc;
};

TEST_F(FogSyncTest, NeitherFogNorTranslucentUnitsTouchSynchronisedState) {
  const TSyncState plain = Run(false);
  const TSyncState overlaid = Run(true);
  EXPECT_NE(plain.posHash, 0u) << "the units moved";
  EXPECT_EQ(overlaid.posHash, plain.posHash);
  EXPECT_EQ(overlaid.checksum, plain.checksum);
  EXPECT_EQ(overlaid.time, plain.time);
  EXPECT_TRUE(overlaid.objects == plain.objects);
}

}  // namespace
}  // namespace visible_test
