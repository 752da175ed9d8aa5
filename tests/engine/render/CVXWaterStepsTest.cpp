/*
 * Paints a lake on a 2048-unit map, sets units walking in it and checks where and when ripples
 * appear beneath them. The fixture supplies the unit class, its entity and the clock steps. The
 * tests then go from the point check, through candidate collection and a single step, to the
 * thread that repeats the steps. Ripples are local objects, so the last tests compare handles,
 * hashes and checksums to prove that the synchronised game state comes out the same with or
 * without them. Units must be placed and then walked before a step can find them.
 */
#include "engine/render/CVXWaterSteps.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/render/CVXVisibleObj.h"
#include "engine/world/TerrainGrids.h"
#include "tests/engine/render/VisibleFixture.h"
#include "tests/engine/world/WorldFakes.h"
#include "tests/support/SeamScopes.h"

namespace visible_test {
namespace {

// Medium water over the 64-unit cells 2..8 of both axes (map units 128..575),
// shallow water in column 9, land elsewhere.
void PaintLake(CVXMap& map) {
  CVXTerrainGrids& t = map.GetTerrain();
  for (u32 row = 2; row <= 8; ++row) {
    for (u32 column = 2; column <= 8; ++column) t.SetType(column, row, TERRAIN_MEDIUM_WATER);
    t.SetType(9, row, TERRAIN_SHALLOW_WATER);
  }
}

// Adds the "Wader" class to the base fixture. The ripple class is left out on purpose, because
// some tests need it missing; the others call AddRippleClass.
class WaterStepsTest : public VisibleTest {
 public:
  void SetUp() override {
    VisibleTest::SetUp();
    desc = MakeDesc(&draws);
    CVXScriptClass& wader = AddClass("Wader", 1);
    wader.entity = desc.get();
    wader.radius = 20;
    visibles.emplace();
  }
  // The manager is released while the seams are still in place, and the base fixture is torn down
  // last, the reverse of SetUp.
  void TearDown() override {
    manager.reset();
    visibles.reset();
    VisibleTest::TearDown();
  }
  std::optional<CVXVisibleSeams> visibles;
  void AddRippleClass() { AddClass(WATER_STEPS_CLASS, 1).entity = desc.get(); }
  CVXMapObj* PlaceUnit(TPoint at) {
    CVXMapObj* o = NewObject("Wader", MAPOBJ_UNIT);
    o->InitMaxScripts();
    o->SetPosition(at, true, true);
    return o;
  }
  // Starts a walk of every unit to a point beside it, so that its visible animates.
  void Walk(const std::vector<CVXMapObj*>& units) {
    for (CVXMapObj* u : units) {
      // The target lies 8 units to the right, so a walking unit faces (8, 0), which is the
      // direction the ripples are later expected to have.
      const TPoint to{u->Pos.x + 8, u->Pos.y};
      (void)u->StartAnim(0, to, to, 0, 0);
    }
    (void)timers->AdvanceTo(Sync().CurrentTime + 1);
  }

  // The script classes keep only a raw pointer to this description, so the fixture owns it for the
  // whole test.
  std::unique_ptr<TVXEntityDescFull> desc;
};

TEST_F(WaterStepsTest, WaterStepPoints) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  struct Case {
    const char* name;
    i32 x, y;  // the probe is (x + 32, y + 32)
    bool want;
  };
  // Passability is judged in 16-unit steps here. With x = 96 the probe lands on 128, the first
  // water column, and is refused for the land beside it; x = 112 puts it on 144, one step further
  // in, and is accepted. The shallow case probes x = 592, inside column 9 (576..639).
  const Case cases[] = {
      {"inside the lake", 300, 300, true},
      {"on land", 1000, 1000, false},
      {"on shallow water", 9 * 64 + 16 - 32, 300, false},
      {"at the west edge of a water cell next to land", 128 - 32, 300, false},
      {"one pass cell further in", 128 - 16, 300, true},
      {"at the north edge next to land", 300, 128 - 32, false},
      {"off the map", 2040, 300, false},
      {"the map's last point", 2047 - 32, 2047 - 32, false},  // land there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWaterStepPoint(lake, c.x, c.y), c.want);
  }
  // Water up to the map's corner: the probe on the last point counts (edges
  // included), one past it does not.
  for (u32 row = 28; row < 32; ++row) {
    for (u32 column = 28; column < 32; ++column) lake.GetTerrain().SetType(column, row, TERRAIN_MEDIUM_WATER);
  }
  // The painted corner covers 1792..2047, so probes at 2031 and 2047 both hit water. The last two
  // checks put one coordinate on 2048, which is outside.
  EXPECT_TRUE(IsWaterStepPoint(lake, 2047 - 32 - 16, 2047 - 32 - 16));
  EXPECT_TRUE(IsWaterStepPoint(lake, 2047 - 32 - 16, 2047 - 32));
  EXPECT_TRUE(IsWaterStepPoint(lake, 2047 - 32, 2047 - 32 - 16));
  EXPECT_FALSE(IsWaterStepPoint(lake, 2048 - 32, 2047 - 32 - 16));
  EXPECT_FALSE(IsWaterStepPoint(lake, 2047 - 32 - 16, 2048 - 32));
}

TEST_F(WaterStepsTest, OnlyWalkingUnitsInWaterAreCandidates) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  CVXWaterSteps steps(&RealTime());
  CVXMapObj* wading = PlaceUnit({300, 300});
  CVXMapObj* standing = PlaceUnit({340, 300});
  CVXMapObj* onLand = PlaceUnit({700, 300});
  CVXMapObj* switchedOff = PlaceUnit({380, 300});
  Walk({wading, onLand, switchedOff});
  ASSERT_NE(ObjectCast<CVXVisibleObj>(standing->Visible), nullptr);
  // Vetoes a single chosen unit, so the other walkers show that the query is asked per unit and
  // does not switch off the whole effect.
  struct TOneSwitchedOff final : IVXWaterStepQueries {
    bool NoWaterSteps(CVXMapObj& unit) override { return &unit == off; }
    CVXMapObj* off = nullptr;
  };
  TServiceScope<IVXWaterStepQueries, TOneSwitchedOff> switches(g_WaterStepQueries);
  switches.impl.off = switchedOff;
  // Each of the other three units fails exactly one condition: one stands still, one is on land
  // and one is vetoed.
  EXPECT_EQ(steps.CollectCandidates(), std::vector<CVXMapObj*>{wading});
  // Animations 0..3 are walking; 4 is the first that is not.
  auto* visible = ObjectCast<CVXVisibleObj>(wading->Visible);
  ASSERT_NE(visible, nullptr);
  // The state is set directly to test both sides of the limit without having to play another
  // animation.
  visible->stateCode = 3;
  EXPECT_EQ(steps.CollectCandidates(), std::vector<CVXMapObj*>{wading});
  visible->stateCode = 4;
  EXPECT_EQ(steps.CollectCandidates(), std::vector<CVXMapObj*>{});
}

TEST_F(WaterStepsTest, AUnitIsListedOncePerLayerOfItsEntity) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  std::unique_ptr<TVXEntityDescFull> layered = MakeDesc(&draws);
  // All three layers share one picture and only the third differs in height, so the repeated
  // listing comes from the number of layers and not from different drawings. With one entry for
  // the wader, the list has 1 + 3 = 4 entries.
  layered->layerCount = 3;
  layered->layers[1] = layered->layers[0];
  layered->layers[2] = layered->layers[0];
  layered->layers[2].z += 10;
  AddClass("Strider", 1).entity = layered.get();
  CVXWaterSteps steps(&RealTime());
  CVXMapObj* wader = PlaceUnit({300, 300});
  CVXMapObj* strider = NewObject("Strider", MAPOBJ_UNIT);
  strider->InitMaxScripts();
  strider->SetPosition({340, 300}, true, true);
  Walk({wader, strider});
  std::vector<CVXMapObj*> listed = steps.CollectCandidates();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), wader), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), strider), 3);
  EXPECT_EQ(listed.size(), 4u);
  // Off the map before its entity goes; the cells no longer own it.
  strider->SetPosition(g_NoPoint, true, true);
  delete strider;
}

TEST_F(WaterStepsTest, AStepPlacesAtMostTwentyRipplesUnderTheUnits) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  AddRippleClass();
  struct Case {
    i32 units;
    u32 ripples;
  };
  // Five units stay below the limit and each gets a ripple; 25 exceed it, so five go without.
  for (const Case c : {Case{5, 5}, Case{25, 20}}) {
    SCOPED_TRACE(c.units);
    CVXWaterSteps steps(&RealTime());
    std::vector<CVXMapObj*> units;
    // The units stand on a diagonal with no two positions equal, so a position identifies its
    // unit. The 25th is at (496, 392), still well inside the lake.
    for (i32 i = 0; i < c.units; ++i) units.push_back(PlaceUnit({160 + 14 * i, 200 + 8 * i}));
    Walk(units);
    ASSERT_TRUE(steps.Step());
    ASSERT_EQ(steps.GetRippleCount(), c.ripples);
    using TKey = std::pair<i32, i32>;
    // Which 20 of the 25 units are served is left open: a ripple only has to lie at the current
    // position of some unit.
    std::set<TKey> under;
    for (CVXMapObj* u : units) under.insert({u->GetCurrentPos().x, u->GetCurrentPos().y});
    std::set<TKey> placed;
    for (u32 i = 0; i < steps.GetRippleCount(); ++i) {
      const CVXWaterStep& r = steps.GetRipple(i);
      EXPECT_TRUE(under.count({r.GetPos().x, r.GetPos().y})) << "under a unit";
      EXPECT_GE(r.handle, HANDLE_FIRST_ASYNC) << "a local handle";
      EXPECT_EQ(r.Cell, nullptr) << "out of the map's cells";
      EXPECT_EQ(r.GetDirection(), (TPoint{8, 0})) << "facing the unit's way";
      placed.insert({r.GetPos().x, r.GetPos().y});
    }
    // A set drops duplicates, so a unit served twice would make it smaller than the ripple count.
    EXPECT_EQ(placed.size(), c.ripples) << "each unit once";
    // The units go before the next case, which would otherwise find them as extra candidates.
    for (CVXMapObj* u : units) delete u;
  }
}

TEST_F(WaterStepsTest, TheThreadRunsInTheGameOnlyAndEndsWithoutItsClass) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  CVXMapObj* unit = PlaceUnit({300, 300});
  (void)unit->StartAnim(0, {400, 300}, g_NoPoint, 0, 100000);
  struct Case {
    const char* name;
    bool editor;
    bool rippleClass;
    bool running;
    u32 ripples;
  };
  // The order matters: a class stays registered once added, so the case without it has to come
  // first.
  const Case cases[] = {
      {"a missing class ends it", false, false, false, 0},
      {"the editor never starts it", true, true, false, 0},
      {"in a game it goes on", false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case registers the class and the third finds it already there.
    if (c.rippleClass && !classes->FindClass(WATER_STEPS_CLASS)) AddRippleClass();
    // Declared before the steps object, so the mode outlives it within each pass.
    world_test::TWorldModeScope mode(g_WorldMode);
    mode.impl.editor = c.editor;
    CVXWaterSteps steps(&RealTime());
    steps.Start();
    (void)timers->AdvanceTo(RealTime().CurrentTime + 1);
    // A null result covers both a thread that never started and one that ended at its first run.
    // One time unit is enough for the first step, as the ripple in the last case shows.
    EXPECT_EQ(steps.FindThread(WATER_STEPS_THREAD_ID) != nullptr, c.running);
    EXPECT_EQ(steps.GetRippleCount(), c.ripples);
  }
}

// The ripple is the registry's object of the class: made only when the
// registry makes one, local, of the class as registered now.
TEST_F(WaterStepsTest, RipplesAreObjectsTheRegistryMakesOfTheirClass) {
  CVXMap& lake = MakeMap(2048);
  PaintLake(lake);
  CVXMapObj* unit = PlaceUnit({300, 300});
  Walk({unit});
  struct Case {
    const char* name;
    const char* cppClass;  // null: no class of the name
    bool made;
  };
  // The case that registers nothing must be first, since later records stay. Each later record
  // reuses the same name, and the ripple has to belong to the newest one.
  const Case cases[] = {
      {"no class of the name", nullptr, false},
      {"an engine class nobody knows", "CVXWaterRipple", false},
      {"a plain map object class", "CVXMapObj", true},
      {"a class named after another engine class", "CVXDecor", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CVXScriptClass* rippleClass = nullptr;
    if (c.cppClass) {
      auto record = std::make_unique<CVXScriptClass>();
      record->name = WATER_STEPS_CLASS;
      record->cppClass = c.cppClass;
      record->entity = desc.get();
      rippleClass = &classes->AddClass(std::move(record));
    }
    // Reads the next synchronised handle by making an object and dropping it at once. Handles are
    // not reused here, so the object made after the step must get exactly one more; a ripple
    // drawing from the same sequence would make the difference larger.
    const THandle nextSync = [this] {
      std::unique_ptr<CVXMapObj> probe(NewObject("Wader"));
      return probe->handle;
    }();
    CVXWaterSteps steps(&RealTime());
    EXPECT_EQ(steps.Step(), c.made);
    ASSERT_EQ(steps.GetRippleCount(), c.made ? 1u : 0u);
    if (c.made) {
      const CVXWaterStep& ripple = steps.GetRipple(0);
      EXPECT_EQ(ripple.GetScriptClass(), rippleClass);
      EXPECT_EQ(ripple.GetThreadManager(), &RealTime());
      EXPECT_GE(ripple.handle, HANDLE_FIRST_ASYNC);
    }
    // The next synchronised object gets the handle it would have got anyway.
    std::unique_ptr<CVXMapObj> probe(NewObject("Wader"));
    EXPECT_EQ(probe->handle, nextSync + 1);
  }
  delete unit;
}

// What the synchronised part of a run leaves behind, tick by tick.
struct TSyncTrace {
  // These three lists hold one entry per tick, so a mismatch also shows the tick at which the two
  // runs parted.
  std::vector<u32> posHash;
  std::vector<u32> checksum;
  std::vector<u32> objectCount;
  THandle nextSyncHandle = HANDLE_NONE;
  // Not compared between the runs; it shows that the second run really had ripples.
  u32 mostRipples = 0;
};

TEST_F(WaterStepsTest, RipplesLeaveTheSynchronisedStateAlone) {
  AddRippleClass();
  // Plays the same 80 ticks with or without ripples. Handles, hash, checksum and timers are reset
  // first, because the second run must start from the same state as the first for the traces to be
  // comparable.
  auto run = [this](bool withSteps) {
    HandleTableReset();
    g_PosSyncHash = 0;
    checksum = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    CVXMap& lake = MakeMap(2048);
    PaintLake(lake);
    manager->SetViewRect({0, 0, 639, 479});
    std::vector<CVXMapObj*> units;
    // Six columns and five rows span (150, 150) to (500, 470), and the walk targets stay within
    // 140..560, so the units remain in the lake.
    for (i32 i = 0; i < 30; ++i) units.push_back(PlaceUnit({150 + (i % 6) * 70, 150 + (i / 6) * 80}));
    std::unique_ptr<CVXWaterSteps> steps;
    if (withSteps) {
      steps = std::make_unique<CVXWaterSteps>(&RealTime());
      steps->Start();
    }
    CLcgRandom walk;
    // A fixed seed gives both runs the same walks. Numbers are drawn only when a unit has finished
    // its animation, so a ripple that changed the timing would also shift the later draws and show
    // up in the trace.
    walk.Seed(99);
    TSyncTrace trace;
    for (u32 tick = 1; tick <= 80; ++tick) {
      for (CVXMapObj* u : units) {
        if (!u->IsAnimDone()) continue;
        const TPoint to{walk.Range(140, 560), walk.Range(140, 560)};
        (void)u->StartAnim(0, to, to, 1, 300 + static_cast<u32>(walk.Range(0, 300)));
      }
      (void)timers->AdvanceTo(tick * 150);
      trace.posHash.push_back(g_PosSyncHash);
      trace.checksum.push_back(checksum);
      // Searches the whole map with every type bit set; a ripple entered in the map's cells would
      // raise the count.
      TMapObjList all;
      lake.FindObjectsInRect(all, lake.GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
      trace.objectCount.push_back(static_cast<u32>(all.size()));
      if (steps) trace.mostRipples = std::max(trace.mostRipples, steps->GetRippleCount());
    }
    // Made after the last tick, so its handle reflects every synchronised object created during
    // the run.
    CVXMapObj* probe = NewObject("Wader");
    trace.nextSyncHandle = probe->handle;
    delete probe;
    // The steps object and its ripples go while the map still exists.
    steps.reset();
    DestroyMap();
    return trace;
  };
  const TSyncTrace without = run(false);
  const TSyncTrace with = run(true);
  ASSERT_GT(with.mostRipples, 0u) << "the run must place ripples to prove anything";
  EXPECT_EQ(with.posHash, without.posHash);
  EXPECT_EQ(with.checksum, without.checksum);
  EXPECT_EQ(with.objectCount, without.objectCount);
  EXPECT_EQ(with.nextSyncHandle, without.nextSyncHandle);
}

}  // namespace
}  // namespace visible_test
