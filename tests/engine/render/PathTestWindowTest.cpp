#include "engine/render/PathTestWindow.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/PathStatistics.h"
#include "engine/world/WorldServices.h"
#include "tests/engine/world/SmartPathFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "tests/support/SeamScopes.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"

// SDL's X11 video keeps a D-Bus connection for input methods; the D-Bus
// library holds its global state until process exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace world_test {
namespace {

std::vector<std::string>& Printed() {
  static std::vector<std::string> lines;
  return lines;
}

// The game's console as the test window writes to it.
class CPathWindowLines : public IVXPathConsole {
 public:
  void Print(const char* text) override { Printed().push_back(text); }
};

// A headless desktop, the console captured and the two script functions.
class PathTestWindowTest : public SmartPathTest {
 public:
  void SetUp() override {
    SmartPathTest::SetUp();
    desktop = std::make_unique<CDesktop>(nullptr);
    g_Desktop = desktop.get();
    Printed().clear();
    pathLines.emplace(g_PathConsole);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterPathTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    CVXMap& m = MakeMap(2048);
    SetCells(m, 64, 2, 65, 125, true);
    SetCells(m, 64, 50, 65, 52, false);
    g_Pathfinder = new CVXTilePathfinder;
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
    g_Desktop = nullptr;
    desktop.reset();
    g_PathTestBitmap.reset();
    pathLines.reset();
    SmartPathTest::TearDown();
  }
  static void Run(const char* text) {
    i32 size = 0;
    TScriptBlock* block = ScriptCompile(text, "void", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ScriptRunBlock(block), nullptr);
    ScriptBlockFree(block);
  }

  std::unique_ptr<CDesktop> desktop;
  std::optional<TServiceScope<IVXPathConsole, CPathWindowLines>> pathLines;
};

TEST_F(PathTestWindowTest, PfdOpensAndClosesTheWindow) {
  // Opening the window redraws the whole map view; closing it does not.
  struct TViewRedraws final : IVXWorldVisibles {
    void InvalidateView() override { ++count; }
    int count = 0;
  };
  const TServiceScope<IVXWorldVisibles, TViewRedraws> redraws(g_WorldVisibles);
  const int& viewRedraws = redraws.impl.count;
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
}

// The window is one machine's developer view: its private build and its
// measurements leave the passability the game synchronises as it was.
TEST_F(PathTestWindowTest, TheWindowNeverChangesTheGamesPassability) {
  // A pocket between the seed lattice's cells and a map whose border is not marked.
  SetCells(*map, 30, 30, 30, 30, false);
  SetCells(*map, 29, 29, 31, 29, true);
  SetCells(*map, 29, 31, 31, 31, true);
  SetCells(*map, 29, 30, 29, 30, true);
  SetCells(*map, 31, 30, 31, 30, true);
  const TPassGrid& grid = map->GetPassGrid();
  const std::vector<u8> before(grid.GetData(), grid.GetData() + grid.GetDataSize());
  Run("pfd();");
  ASSERT_NE(g_PathTestWindow, nullptr);
  Run("testpf();");
  EXPECT_EQ(std::vector<u8>(grid.GetData(), grid.GetData() + grid.GetDataSize()), before);
  Run("pfd();");
}

TEST_F(PathTestWindowTest, DragMeasuresBothPathfinders) {
  Run("pfd();");
  CVXPathTestWindow& window = *g_PathTestWindow;
  // Window pixels are pass cells; the window's left edge is at 256.
  const TWinPoint down{256 + 40, 51}, up{256 + 90, 20};
  window.OnMouse(UIM_LBUTTONDOWN, &down);
  window.OnMouse(UIM_LBUTTONUP, &up);
  EXPECT_EQ(window.start, (TPoint{40 * 16 + 8, 51 * 16 + 8}));
  EXPECT_EQ(window.end, (TPoint{90 * 16 + 8, 20 * 16 + 8}));
  ASSERT_EQ(Printed().size(), 1u);
  int a = 0, b = 0, d = 0;
  ASSERT_EQ(std::sscanf(Printed()[0].c_str(), "Pathlen: %d/%d (+%d)", &a, &b, &d), 3) << Printed()[0];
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
  ASSERT_EQ(Printed().size(), 6u);
  EXPECT_EQ(Printed()[0], "*** Short (<500) path stats ***");
  EXPECT_EQ(Printed()[3], "*** Long (>500) path stats ***");
}

// --- on a real X display ---

// The window on an SDL desktop under Xvfb: the picture loaded by a right
// click, the routes of both pathfinders drawn into it by a drag, and what the
// screen shows kept as a test artefact.
class PathTestWindowXvfbTest : public TXvfbTest<PathTestWindowTest, 1600, 1100> {
 public:
  void SetUp() override {
    PathTestWindowTest::SetUp();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    sdl = std::make_unique<TSdlDesktop>();
    if (!sdl->app.IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
    g_Desktop = sdl->desktop;
    // The picture is read from the current folder through the disk service.
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    mounted = true;
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
  }
  void TearDown() override {
    if (!previousFolder.empty()) std::filesystem::current_path(previousFolder);
    if (mounted) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
    if (g_PathTestWindow) delete g_PathTestWindow;
    g_Desktop = desktop.get();
    sdl.reset();
    TXvfbTest<PathTestWindowTest, 1600, 1100>::TearDown();
  }
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      sdl->app.PumpMessages();
      SDL_Delay(5);
    }
  }

  TempDir folder;
  bool mounted = false;
  std::filesystem::path previousFolder;
  std::unique_ptr<TSdlDesktop> sdl;
};

TEST_F(PathTestWindowXvfbTest, ADragDrawsBothRoutesIntoThePicture) {
  const TWinRect screen{0, 0, 1535, 1023};
  ASSERT_EQ(sdl->window->SetRect(screen, 1), nullptr);
  sdl->desktop->SetRect(screen, 0, 0);
  // The picture of the map, one pixel a cell: the wall in dark grey.
  {
    CBitmap picture;
    ASSERT_EQ(picture.Create(128, 128, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    CMemoryDC dc(&picture);
    dc.FillRect(TWinRect{0, 0, 127, 127}, 0x4210);
    dc.FillRect(TWinRect{64, 2, 65, 125}, 0x1084);
    dc.FillRect(TWinRect{64, 50, 65, 52}, 0x4210);
    ASSERT_EQ(SaveBmp("areas_ex.bmp", &picture), nullptr);
  }
  ASSERT_EQ(sdl->Open(), nullptr);
  Run("pfd();");
  ASSERT_NE(g_PathTestWindow, nullptr);
  Pump(5);
  const u32 id = sdl->Id();
  // Pass cell (cx, cy) is the window's pixel; the client area may sit inside the SDL window.
  const TWinRect area = sdl->window->GetAreaRect();
  const auto press = [&](u8 button, i32 cx, i32 cy, bool down) {
    PushMotion(id, area.left + 256 + cx, area.top + cy);
    PushButton(id, button, 1, area.left + 256 + cx, area.top + cy, down);
    Pump(3);
  };
  press(SDL_BUTTON_RIGHT, 20, 20, true);
  press(SDL_BUTTON_RIGHT, 20, 20, false);
  ASSERT_NE(g_PathTestBitmap, nullptr);
  press(SDL_BUTTON_LEFT, 40, 51, true);
  press(SDL_BUTTON_LEFT, 90, 20, false);
  Pump(5);
  ASSERT_FALSE(Printed().empty());
  int a = 0, b = 0, d = 0;
  ASSERT_EQ(std::sscanf(Printed().back().c_str(), "Pathlen: %d/%d (+%d)", &a, &b, &d), 3) << Printed().back();
  EXPECT_LT(a, PATH_MEASURE_MISSED);
  EXPECT_LT(b, PATH_MEASURE_MISSED);

  // The screen shows the picture at the window's corner with the routes
  // through the gap of the wall: the tile route (green) drawn last, over the
  // smart one (yellow) where they agree.
  CBitmap& surface = *sdl->window->GetSurface();
  const auto count = [&](u16 value) {
    int n = 0;
    for (i32 y = 0; y < 128; ++y) {
      for (i32 x = 256; x < 256 + 128; ++x) n += surface.GetPixel(x, y) == value;
    }
    return n;
  };
  u32 green = 0;
  const u8 greenBgr[3] = {0x20, 0xFF, 0x20};
  CMemoryDC probe(&surface);
  probe.ColorToPixel(greenBgr, &green);
  EXPECT_GT(count(static_cast<u16>(green)), 40);
  EXPECT_EQ(SaveBmp("path_test_window.bmp", &surface), nullptr);
  std::error_code ec;
  std::filesystem::copy_file("path_test_window.bmp", BinaryDir() + "/engine_world_path_test_window.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace
}  // namespace world_test
