/*
 * Drives the path test window through the script functions pfd and testpf and through mouse
 * messages. The fixture builds a desktop, the script VM, a map with a wall and a tile pathfinder;
 * the tests then run script text through Run and read the console output back from Printed. The
 * function pfd toggles the window, so g_PathTestWindow is set after the first call and null after
 * the second.
 */
#include "engine/world/PathTestWindow.h"

#include <string>
#include <vector>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/PathStatistics.h"
#include "engine/world/WorldServices.h"
#include "tests/engine/world/SmartPathFixture.h"
#include "zovm/ui/CDesktop.h"

namespace world_test {
namespace {

std::vector<std::string>& Printed() {
  // Static because the print hook is a lambda without captures; the lines outlive a test, so SetUp
  // clears them.
  static std::vector<std::string> lines;
  return lines;
}

// A headless desktop, the console captured and the two script functions.
class PathTestWindowTest : public SmartPathTest {
 public:
  void SetUp() override {
    SmartPathTest::SetUp();
    desktop = std::make_unique<CDesktop>(nullptr);
    g_Desktop = desktop.get();
    Printed().clear();
    g_PathHooks.consolePrint = [](const char* text) { Printed().push_back(text); };
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterPathTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    CVXMap& m = MakeMap(2048);
    // A wall at column 64 with a gap near row 50. The drag from cell (40, 51) to (90, 20) would
    // meet column 64 near row 36, so its straight line is blocked.
    SetCells(m, 64, 2, 65, 125, true);
    SetCells(m, 64, 50, 65, 52, false);
    g_Pathfinder = new CVXTilePathfinder;
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
    // The global is cleared before the desktop is destroyed, so it does not point at a dead
    // object.
    g_Desktop = nullptr;
    desktop.reset();
    g_PathTestBitmap.reset();
    g_PathHooks = TPathHooks{};
    SmartPathTest::TearDown();
  }
  static void Run(const char* text) {
    i32 size = 0;
    TScriptBlock* block = ScriptCompile(text, "void", &size);
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ScriptRunBlock(block), nullptr);
    ScriptBlockFree(block);
  }

  std::unique_ptr<CDesktop> desktop;
};

TEST_F(PathTestWindowTest, PfdOpensAndClosesTheWindow) {
  // Opening the window redraws the whole map view; closing it does not.
  static int viewRedraws = 0;
  // The static keeps its count when the test is repeated in one process, so it starts from zero
  // here.
  viewRedraws = 0;
  g_WorldHooks.invalidateView = [] { ++viewRedraws; };
  // With no window open, testpf prints nothing.
  Run("testpf();");
  EXPECT_TRUE(Printed().empty());
  Run("pfd();");
  EXPECT_EQ(viewRedraws, 1);
  ASSERT_NE(g_PathTestWindow, nullptr);
  TWinRect rect;
  g_PathTestWindow->GetRect(&rect);
  EXPECT_EQ(rect, (TWinRect{256, 0, 1280, 1024}));
  ASSERT_NE(g_PathTestWindow->GetPrivatePathfinder()->GetData(), nullptr);
  Run("pfd();");
  EXPECT_EQ(g_PathTestWindow, nullptr);
  EXPECT_EQ(viewRedraws, 1);
  g_WorldHooks.invalidateView = nullptr;
}

TEST_F(PathTestWindowTest, DragMeasuresBothPathfinders) {
  Run("pfd();");
  CVXPathTestWindow& window = *g_PathTestWindow;
  // Window pixels are pass cells; the window's left edge is at 256.
  const TWinPoint down{256 + 40, 51}, up{256 + 90, 20};
  window.OnMouse(UIM_LBUTTONDOWN, &down);
  window.OnMouse(UIM_LBUTTONUP, &up);
  // A pixel maps to its cell's centre: 40 * 16 + 8 = 648 and 51 * 16 + 8 = 824.
  EXPECT_EQ(window.start, (TPoint{40 * 16 + 8, 51 * 16 + 8}));
  EXPECT_EQ(window.end, (TPoint{90 * 16 + 8, 20 * 16 + 8}));
  ASSERT_EQ(Printed().size(), 1u);
  int a = 0, b = 0, d = 0;
  ASSERT_EQ(std::sscanf(Printed()[0].c_str(), "Pathlen: %d/%d (+%d)", &a, &b, &d), 3) << Printed()[0];
  // A length below PATH_MEASURE_MISSED means that the first route was found.
  EXPECT_LT(a, PATH_MEASURE_MISSED);
  EXPECT_EQ(d, a - b);
  // A right click without the picture reports the area under it.
  const TWinPoint right{256 + 40, 51};
  window.OnMouse(UIM_RBUTTONDOWN, &right);
  EXPECT_EQ(g_PathTestBitmap, nullptr);
  EXPECT_EQ(Printed().back(),
            "Area: (" + std::to_string(window.GetPrivatePathfinder()->GetAreaAt(window.start)) + ")");
  // Drawing with no picture loaded draws nothing.
  CVXPathTestWindow::DrawPolyline({{0, 0}, {100, 100}}, 0xFFFF00);
}

TEST_F(PathTestWindowTest, TestpfPrintsTheStatistics) {
  Run("pfd();");
  Run("testpf();");
  // Two groups of three lines, each led by its heading.
  ASSERT_EQ(Printed().size(), 6u);
  EXPECT_EQ(Printed()[0], "*** Short (<500) path stats ***");
  EXPECT_EQ(Printed()[3], "*** Long (>500) path stats ***");
}

}  // namespace
}  // namespace world_test
