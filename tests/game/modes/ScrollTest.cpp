#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/GameShell.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

TEST(ScrollStep, CarriesWhatRoundingLeaves) {
  TVXScrollSettings settings;  // largest step 64, alignment 16
  struct TCase {
    i32 carried;
    i32 speed;
    u32 elapsed;
    i32 step;
    i32 carriedAfter;
  };
  const TCase cases[] = {
      {0, 512, 31, 16, -1},    // 15.9 pixels covered: one step of 16, one pixel owed
      {-1, 512, 16, 0, 7},     // 8 - 1 = 7 rounds to no step and is kept
      {7, 512, 2, 16, -8},     // 7 + 1 = 8 rounds up to a step
      {0, 2048, 1000, 64, 0},  // a long wait is cut to the largest step
      {0, 2048, 29, 64, -5},   // 59 rounds up to 64
      {0, 512, 0, 0, 0},       // no time, no step
      {-20, 512, 10, 0, -15},  // a debt larger than the reach stays a debt
  };
  for (const TCase& c : cases) {
    const TVXScrollStep got = ComputeScrollStep(c.carried, c.speed, c.elapsed, settings);
    EXPECT_EQ(got.step, c.step) << c.carried << " " << c.speed << " " << c.elapsed;
    EXPECT_EQ(got.carried, c.carriedAfter) << c.carried << " " << c.speed << " " << c.elapsed;
  }
}

// Settings and speeds from a constants file at the ends of their range: the
// reach is cut to the largest step either way and the step worked out
// without overflow.
TEST(ScrollStep, ExtremeSettingsKeepStepsWithinTheLargest) {
  TVXScrollSettings wide;
  wide.alignment = 1431655768;  // the largest step a file can make of INT_MAX
  wide.stepMax = 1431655768;
  TVXScrollSettings plain;
  struct TCase {
    const TVXScrollSettings* settings;
    i32 carried;
    i32 speed;
    u32 elapsed;
    i32 step;
  };
  const TCase cases[] = {
      {&wide, 0, 2147483647, 0xFFFFFFFFu, 1431655768},
      {&wide, 0, -2147483647 - 1, 0xFFFFFFFFu, 0},  // -stepMax rounds toward zero
      {&plain, 0, -2147483647 - 1, 0xFFFFFFFFu, -48},
      {&plain, -2147483647 - 1, -2147483647 - 1, 1000, -48},
      {&plain, 2147483647, 2147483647, 0xFFFFFFFFu, 64},
  };
  for (const TCase& c : cases) {
    const TVXScrollStep got = ComputeScrollStep(c.carried, c.speed, c.elapsed, *c.settings);
    EXPECT_EQ(got.step, c.step) << c.carried << " " << c.speed << " " << c.elapsed;
  }
}

TEST(ScrollStep, SpeedRangeAndDirections) {
  EXPECT_EQ(ScrollSpeedForPercent(0), 512);
  EXPECT_EQ(ScrollSpeedForPercent(50), 1280);
  EXPECT_EQ(ScrollSpeedForPercent(100), 2048);

  struct TCase {
    u32 flags;
    i32 dx;
    i32 dy;
  };
  const TCase cases[] = {
      {SCROLL_LEFT, -16, 0},
      {SCROLL_RIGHT | SCROLL_LEFT, 16, 0},  // right wins
      {SCROLL_UP, 0, -16},
      {SCROLL_UP | SCROLL_DOWN, 0, 16},  // down wins
      {SCROLL_LEFT | SCROLL_UP, -16, -16},
      {0, 0, 0},
  };
  for (const TCase& c : cases) {
    i32 dx = 99, dy = 99;
    ScrollOffset(c.flags, 16, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.flags;
    EXPECT_EQ(dy, c.dy) << c.flags;
  }
}

TEST(ScrollStep, EdgesOfA640By480Screen) {
  struct TCase {
    i32 x;
    i32 y;
    u32 flags;
  };
  const TCase cases[] = {
      {320, 240, 0},
      {2, 240, SCROLL_LEFT},
      {3, 240, 0},
      {637, 240, 0},
      {638, 240, SCROLL_RIGHT},
      {320, 0, SCROLL_UP},
      {320, 478, SCROLL_DOWN},
      {0, 479, SCROLL_LEFT | SCROLL_DOWN},
  };
  for (const TCase& c : cases) EXPECT_EQ(EdgeFlagsAt(c.x, c.y, 640, 480, 3), c.flags) << c.x << "," << c.y;
}

class TFixedSpeedShell final : public IVXGameShell {
 public:
  i32 ScrollSpeedPercent() override { return percent; }
  i32 percent = 0;  // 512 pixels a second
};

// A map view over a 640 x 480 headless desktop with the filter on its queue.
class EdgeScrollTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_ScrollSettings = TVXScrollSettings{};
    g_ScrollState = TVXScrollState{};
    g_ViewLocked = 0;
    manager.SetScrollBounds({0, 0, 8191, 8191});
    wnd = MakeWindow<CVXMapWnd>(host.desktop, &manager, TWinRect{0, 0, 639, 479});
    wnd->ScrollView({1000, 1000, 1639, 1479});
    host.desktop->SetFocus(wnd);
    ASSERT_EQ(InstallEdgeScrollFilter(host.heap), nullptr);
  }
  void TearDown() override {
    RemoveEdgeScrollFilter(host.heap);
    delete wnd;
    g_ScrollState = TVXScrollState{};
  }
  void Key(u32 id, u16 key) { (void)host.Notify(id, static_cast<std::uintptr_t>(key) << 16); }
  // Advances the clock and delivers what fell due.
  void Run(u32 ms) {
    host.clock.Advance(ms);
    host.heap.DispatchDue(host.app.GetTime(), 1000);
  }
  i32 Left() const { return wnd->GetViewRect().left; }
  i32 Top() const { return wnd->GetViewRect().top; }

  TFixedSpeedShell shell;
  TServiceRegistration<IVXGameShell> shellRegistration{g_GameShell, shell};
  THeadlessDesktop host{640, 480};
  CVXVisibleManager manager;
  CVXMapWnd* wnd = nullptr;
};

TEST_F(EdgeScrollTest, InstalledOnce) {
  const i16 filters = host.heap.GetFilterCount();
  EXPECT_EQ(InstallEdgeScrollFilter(host.heap), nullptr);
  EXPECT_EQ(host.heap.GetFilterCount(), filters);
  EXPECT_EQ(g_EdgeScrollInstalled, 1);
}

// 512 pixels a second: the first step 31 ms after the key went down moves 16
// and owes one pixel.
TEST_F(EdgeScrollTest, ArrowKeyScrollsInAlignedStepsAndStopsOnRelease) {
  Key(UIM_KEYDOWN, VKEY_DOWN);
  EXPECT_EQ(g_ScrollState.flags, SCROLL_DOWN);
  Run(9);
  EXPECT_EQ(Top(), 1000) << "the first step waits ScrollDelay";
  Run(22);  // 31 ms since the key went down
  EXPECT_EQ(Top(), 1016);
  EXPECT_EQ(g_ScrollState.carried, -1);
  Run(1000);  // the refreshes keep on stepping
  EXPECT_GT(Top(), 1016);
  Key(UIM_KEYUP, VKEY_DOWN);
  const i32 stopped = Top();
  Run(1000);
  EXPECT_EQ(Top(), stopped);
  EXPECT_EQ(Left(), 1000);
}

TEST_F(EdgeScrollTest, RightAndLeftTogetherScrollRight) {
  Key(UIM_KEYDOWN, VKEY_LEFT);
  Key(UIM_KEYDOWN, VKEY_RIGHT);
  Run(200);
  EXPECT_GT(Left(), 1000);
}

TEST_F(EdgeScrollTest, KeysNeedTheMapFocusToStartButAlwaysStop) {
  std::vector<std::string> log;
  CProbeWindow* other = MakeWindow<CProbeWindow>(host.desktop, TWinRect{0, 0, 10, 10}, &log, "other");
  host.desktop->SetFocus(other);
  Key(UIM_KEYDOWN, VKEY_RIGHT);
  EXPECT_EQ(g_ScrollState.flags, 0u);
  host.desktop->SetFocus(wnd);
  Key(UIM_KEYDOWN, VKEY_RIGHT);
  Key(UIM_KEYDOWN, VKEY_UP);
  host.desktop->SetFocus(other);
  Key(UIM_KEYUP, VKEY_RIGHT);
  EXPECT_EQ(g_ScrollState.flags, SCROLL_UP) << "a release counts whoever has the focus";
  host.desktop->SetFocus(wnd);
  delete other;
}

// A locked view or a zoom map on the screen: no step moves the view, neither
// the first one nor one of a direction already held.
TEST_F(EdgeScrollTest, LockedViewOrZoomMapDoesNotScroll) {
  struct Case {
    const char* name;
    bool lock;
    bool zoomMap;
  };
  const Case cases[] = {{"locked view", true, false}, {"zoom map shown", false, true}};
  // The zoom map without its files says so in the log.
  const u8 savedLog = GetLog().enabled;
  GetLog().enabled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stop = [&](bool on) {
      g_ViewLocked = on && c.lock ? 1 : 0;
      if (!c.zoomMap) return;
      if (on) {
        CreateZoomMap(host.desktop, 'Z', nullptr)->Show();
      } else {
        DestroyZoomMap();
      }
    };
    stop(true);
    Key(UIM_KEYDOWN, VKEY_RIGHT);
    Run(200);
    EXPECT_EQ(Left(), 1000);
    Key(UIM_KEYUP, VKEY_RIGHT);
    stop(false);
    // A step of a held direction that finds the view stopped is eaten.
    Key(UIM_KEYDOWN, VKEY_RIGHT);
    stop(true);
    Run(200);
    EXPECT_EQ(Left(), 1000);
    Key(UIM_KEYUP, VKEY_RIGHT);
    stop(false);
    Run(200);
    EXPECT_EQ(Left(), 1000) << "the eaten step does not come back";
  }
  GetLog().enabled = savedLog;
}

TEST_F(EdgeScrollTest, PointerAtTheEdgeScrollsAndLeavingItMakesThePendingStepStale) {
  (void)host.Mouse(UIM_MOUSEMOVE, 639, 200);
  EXPECT_EQ(g_ScrollState.flags, SCROLL_RIGHT);
  Run(100);
  const i32 moved = Left();
  EXPECT_GT(moved, 1000);
  // Off the edge: the step already queued is stale at once.
  (void)host.Mouse(UIM_MOUSEMOVE, 320, 200);
  Run(1000);
  EXPECT_EQ(Left(), moved);
  // Back to the top-left corner.
  (void)host.Mouse(UIM_MOUSEMOVE, 0, 0);
  Run(100);
  EXPECT_LT(Left(), moved);
  EXPECT_LT(Top(), 1000);
}

}  // namespace
