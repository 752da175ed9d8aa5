/*
 * Tests the blinking of map objects: which kind, rate and number of flashes an object gets from
 * its flags, and when the blink ends. The fixture installs its own manager as the global one and
 * gives it the test's real-time manager, so a test moves the blinks on with AdvanceTo.
 */
#include "engine/render/Blink.h"

#include "tests/engine/world/WorldFixture.h"
#include "zovm/file/CHashIni.h"

namespace world_test {
namespace {

class BlinkTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    blinks = std::make_unique<CVXBlinkManager>(&timers->realTimeManager);
    // The first four values are the rates that the first test expects for enemy, friend, building
    // and selected building.
    blinks->constants = {100, 120, 140, 60, 3};
    blinks->enemyMask = 0x0002;
    g_BlinkManager = blinks.get();
    MakeMap(4096);
  }
  void TearDown() override {
    // The global is cleared before the manager goes, and the manager goes before the world whose
    // timers it was given.
    g_BlinkManager = nullptr;
    blinks.reset();
    WorldTest::TearDown();
  }
  CVXMapObj* Place(u32 flags) {
    CVXMapObj* o = NewObject("Unit", flags);
    o->InitMaxScripts();
    o->SetPosition({500, 500}, true, true);
    return o;
  }
  struct TState {
    i32 found, kind, counter;
  };
  TState Find(const CVXMapObj* o) const {
    TState s{};
    s.found = blinks->Find(o->handle, &s.kind, &s.counter);
    return s;
  }

  std::unique_ptr<CVXBlinkManager> blinks;
};

TEST_F(BlinkTest, KindRateAndCountFollowTheObject) {
  struct Case {
    const char* name;
    u32 flags;
    i32 kind, rate, count;
  };
  const Case cases[] = {
      {"enemy unit", MAPOBJ_UNIT | 0x0002, BLINK_ENEMY, 100, 6},
      {"friendly unit", MAPOBJ_UNIT | 0x0001, BLINK_FRIEND, 120, 6},
      {"building", MAPOBJ_BUILDING | 0x0002, BLINK_BUILDING, 140, 6},
      {"selected building", MAPOBJ_BUILDING | MAPOBJ_SELECTED, BLINK_BUILDING_SELECTED, 60, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMapObj* o = Place(c.flags);
    // Time runs on from case to case, so each case measures from its own start.
    const u32 start = timers->realTimeManager.CurrentTime;
    BlinkMapObj(*o);
    EXPECT_EQ(Find(o).kind, c.kind);
    EXPECT_EQ(Find(o).counter, 0);
    // The first flash comes at once, the others rate apart; the last ends it.
    (void)timers->realTimeManager.AdvanceTo(start);
    EXPECT_EQ(Find(o).counter, 1);
    (void)timers->realTimeManager.AdvanceTo(start + static_cast<u32>(c.rate) * (c.count - 2));
    // For the enemy unit the flashes come at 0, 100 and so on to 500 after the start: at 400 the
    // fifth has come, and the sixth at 500 removes the blink. The selected building has three, at
    // 0, 60 and 120.
    EXPECT_EQ(Find(o).counter, c.count - 1);
    (void)timers->realTimeManager.AdvanceTo(start + static_cast<u32>(c.rate) * (c.count - 1));
    EXPECT_EQ(Find(o).found, 0);
    (void)timers->realTimeManager.AdvanceTo(start + static_cast<u32>(c.rate) * c.count);
  }
  EXPECT_EQ(blinks->GetCount(), 0u);
}

TEST_F(BlinkTest, BlinkingAgainRestartsTheSameBlink) {
  CVXMapObj* o = Place(MAPOBJ_UNIT | 0x0002);
  BlinkMapObj(*o);
  (void)timers->realTimeManager.AdvanceTo(250);
  // The flashes at 0, 100 and 200 have passed by 250.
  EXPECT_EQ(Find(o).counter, 3);
  BlinkMapObj(*o);
  EXPECT_EQ(blinks->GetCount(), 1u);
  EXPECT_EQ(Find(o).counter, 0);
  (void)timers->realTimeManager.AdvanceTo(250 + 100 * 5);
  EXPECT_EQ(blinks->GetCount(), 0u) << "the restart kept six flashes";
}

TEST_F(BlinkTest, AnObjectThatGoesEndsItsBlink) {
  CVXMapObj* o = Place(MAPOBJ_UNIT);
  BlinkMapObj(*o);
  (void)timers->realTimeManager.AdvanceTo(0);
  // Copied while the object still exists; the lookup after the delete needs only the handle.
  const THandle handle = o->handle;
  delete o;
  (void)timers->realTimeManager.AdvanceTo(120);
  // Neither 7 is an expected result, so the checks show that Find writes both values even when it
  // finds nothing.
  i32 kind = 7, counter = 7;
  EXPECT_EQ(blinks->Find(handle, &kind, &counter), 0);
  EXPECT_EQ(kind, BLINK_NONE);
  EXPECT_EQ(counter, -1);
}

TEST_F(BlinkTest, ConstantsKeepWhatTheFileLacks) {
  CHashIni ini(16, 8);
  char text[] = "[GamePlay]\r\nRateEnemy=77\r\nBuildingSelBright=9\r\n";
  // The - 1 leaves out the terminating zero of the string.
  CBufFile file(text, sizeof text - 1);
  ASSERT_EQ(ini.Read(&file), nullptr);
  TVXBlinkConstants c;
  c.rateFriend = 55;
  LoadBlinkConstants(ini, c);
  EXPECT_EQ(c.rateEnemy, 77);
  EXPECT_EQ(c.buildingSelBright, 9);
  EXPECT_EQ(c.rateFriend, 55);
}

}  // namespace
}  // namespace world_test
