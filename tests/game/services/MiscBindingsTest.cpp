// The developer script functions: points clamped to the map, the blocked
// cells' picture switched, the view centred and unlocked, the heroes'
// animation timings spread over their frames and their statistics.

#include "game/services/MiscBindings.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/Overlay.h"
#include "engine/world/CVXMap.h"
#include "game/services/ViewNatives.h"
#include "tests/game/services/EnvScriptFixture.h"

namespace env_test {
namespace {

// Runs script text through Run and checks what it leaves behind in Notes(), the console lines, the
// overlay list, the view or a file; ClampPointToMap and SetHeroAnimTiming are also called directly
// with tables of cases. What a script finds of the game comes from globals such as g_CurrentMap,
// g_GameTimers and g_ViewScriptGame, so a test sets them before the script runs and clears them
// before the local behind them dies. The struct here plays the game's view with one rectangle and
// one lock value, which a script changes and the test reads.
struct TGotoView : IVXViewScriptGame {
  bool GetViewRect(TRect& rect) override {
    rect = view;
    return true;
  }
  void SetViewRect(const TRect& rect) override { view = rect; }
  bool GetMapBounds(TRect& bounds) override {
    bounds = {0, 0, 4096, 4096};
    return true;
  }
  i32 GetViewLocked() override { return locked; }
  void SetViewLocked(i32 value) override { locked = value; }
  TRect view{0, 0, 800, 600};
  i32 locked = 1;
};

class MiscBindingsTest : public EnvScriptTest {};

TEST_F(MiscBindingsTest, PointsClampToTheMap) {
  struct TCase {
    TPoint in;
    TPoint out;
  };
  const TRect bounds{0, 0, 4096, 2048};
  // The largest valid coordinates are right - 1 and bottom - 1, so 4096, 2048 becomes 4095, 2047.
  // The last case holds both ends of i32, written as -2147483647 - 1 because 2147483648 does not
  // fit an int and so cannot be negated as one.
  const TCase cases[] = {
      {{-5, 10}, {0, 10}},      {{5000, -1}, {4095, 0}}, {{4095, 2047}, {4095, 2047}},
      {{4096, 2048}, {4095, 2047}}, {{0, 0}, {0, 0}},    {{-2147483647 - 1, 2147483647}, {0, 2047}},
  };
  for (const TCase& c : cases) {
    const TPoint got = ClampPointToMap(c.in, bounds);
    EXPECT_EQ(got.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(got.y, c.out.y) << c.in.x << "," << c.in.y;
  }
  // Through the script, with and without a map.
  ASSERT_TRUE(Run("point p; p.Set(-5, 10); p = p.ClampToMap(); Note(p.x); Note(p.y);"));
  // With no current map there are no bounds to clamp to, and the point comes back as it was set.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"-5", "10"}));
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  {
    // The map is given the timers' sync manager, so it is built after the timers and this block
    // ends its life before theirs.
    CVXMap map(4096, 0, &timers.syncManager);
    g_CurrentMap = &map;
    Notes().clear();
    ASSERT_TRUE(Run("point p; p.Set(5000, -1); p = p.ClampToMap(); Note(p.x); Note(p.y);"));
    // The right edge is asked of the map instead of being written as 4095, so the check holds
    // whatever bounds the map makes of its size.
    EXPECT_EQ(Notes(), (std::vector<std::string>{std::to_string(map.GetBounds().right - 1), "0"}));
    g_CurrentMap = nullptr;
  }
  g_GameTimers = nullptr;
}

TEST_F(MiscBindingsTest, ToggleFDTwiceLeavesTheOverlayAsItWas) {
  // The overlay list is global; an overlay left over from elsewhere would make the first toggle
  // remove it instead of adding it.
  ASSERT_FALSE(IsMapOverlay(&PassGridOverlay));
  ASSERT_TRUE(Run("ToggleFD;"));
  EXPECT_TRUE(IsMapOverlay(&PassGridOverlay));
  EXPECT_EQ(GetMapOverlayCount(), 1u);
  ASSERT_TRUE(Run("ToggleFD;"));
  EXPECT_FALSE(IsMapOverlay(&PassGridOverlay));
  EXPECT_EQ(GetMapOverlayCount(), 0u);
}

TEST_F(MiscBindingsTest, GotoCentresAndUnlocksTheView) {
  TServiceScope<IVXViewScriptGame, TGotoView> view{g_ViewScriptGame};
  ASSERT_TRUE(Run("Goto(2000, 1000);"));
  EXPECT_EQ(view.impl.locked, 0);
  // A view 800 wide centred on x 2000 would start at 1600, so a left edge still at 0 means the
  // view did not move.
  EXPECT_NE(view.impl.view.left, 0);
  // A point off the map moves nothing and keeps the lock.
  view.impl.locked = 1;
  const TRect before = view.impl.view;
  ASSERT_TRUE(Run("Goto(-1, 5000);"));
  EXPECT_EQ(view.impl.locked, 1);
  EXPECT_EQ(view.impl.view.left, before.left);
}

TEST_F(MiscBindingsTest, MouseAndAreaAnswersWithoutAGame) {
  ASSERT_TRUE(Run("point p; p = MousePtm(); Note(p.x); Note(p.y); Catch(TestObj(12345)); GenTransGame(\"English\");"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{EDITOR_ONLY_LINE}));
}

// Frame durations scale to the new total, the remainder going to the frame
// before the last; a single frame takes it all; frames of 0 stay 0.
TEST_F(MiscBindingsTest, AnimationTimingsSpreadOverTheFrames) {
  struct TCase {
    const char* what;
    std::vector<i32> frames;
    i32 total;
    i32 act;
    std::vector<i32> want;
    i32 wantAct;
  };
  // Worked through for 1, 1, 1 to 10: each frame gets 10 * 1 / 3 = 3, and the 1 left over goes to
  // the middle frame. With 100, 0, 100, 200 the old sum is 400, so 100 becomes 100 * 892 / 400 =
  // 223 and nothing is left over. An act of 0 keeps the old action time of 50.
  const TCase cases[] = {
      {"1, 1, 1 to 10", {1, 1, 1}, 10, 0, {3, 4, 3}, 50},
      {"one frame", {40}, 695, 0, {695}, 50},
      {"a frame of 0", {100, 0, 100, 200}, 892, 375, {223, 0, 223, 446}, 375},
      {"every frame 0", {0, 0}, 10, 0, {10, 0}, 50},
      {"a long row", std::vector<i32>(64, 7), 14234, 0, {}, 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TVXEntityDescFull entity;
    auto anim = std::make_unique<TVXEntityAnim>();
    anim->frames = static_cast<i32>(c.frames.size());
    for (size_t f = 0; f < c.frames.size(); ++f) anim->frameDuration[f] = c.frames[f];
    anim->actionTime = 50;
    entity.animRecords[4] = std::move(anim);
    // The action time is held twice, in the record and in the entity's own row; both start at 50
    // so that an act of 0 can be seen to leave both alone.
    entity.anims[4].actionTime = 50;
    SetHeroAnimTiming(entity, 4, c.total, c.act);
    const TVXEntityAnim& got = *entity.animRecords[4];
    i64 sum = 0;
    for (i32 f = 0; f < got.frames; ++f) sum += got.frameDuration[static_cast<size_t>(f)];
    EXPECT_EQ(sum, c.total);
    // The long row gives no list and is held to its sum alone: 64 equal frames get 222 each, 14208
    // together, which leaves 26 to place.
    if (!c.want.empty()) {
      EXPECT_EQ(std::vector<i32>(got.frameDuration.begin(), got.frameDuration.begin() + got.frames), c.want);
    }
    EXPECT_EQ(got.duration, c.total);
    EXPECT_EQ(got.actionTime, c.wantAct);
    EXPECT_EQ(entity.anims[4].duration, static_cast<u32>(c.total));
    EXPECT_EQ(entity.anims[4].actionTime, static_cast<u32>(c.wantAct));
  }
  // Rows outside 0..27 and rows without a record change nothing.
  TVXEntityDescFull entity;
  // Row 5 is within the range but has no record in a fresh entity, while -1 and 28 lie just
  // outside either end.
  for (const i32 row : {-1, 28, 5}) SetHeroAnimTiming(entity, row, 100, 1);
  for (const auto& record : entity.animRecords) EXPECT_EQ(record, nullptr);
  for (const auto& world : entity.anims) EXPECT_EQ(world.duration, 0u);
}

TEST_F(MiscBindingsTest, HeroStatsWithoutHeroesWritesAnEmptyFileAndPrintsNothing) {
  ASSERT_TRUE(Run("HeroStats; EqualHeroes;"));
  EXPECT_EQ(dir.Read("Developer/HeroEntities.txt"), "");
  EXPECT_TRUE(console.impl.lines.empty());
}

}  // namespace
}  // namespace env_test
