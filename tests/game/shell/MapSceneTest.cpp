// The map scene on a real X display: the sample map in the map window, a
// screenshot kept in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXWaterSteps.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/GameModules.h"
#include "game/shell/MapScene.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif


namespace {

// The map view lies between the game's panels: 80 rows above it, 54 below.
constexpr i32 VIEW_TOP = 80;
constexpr i32 VIEW_BOTTOM = 767 - 54;
constexpr i32 VIEW_PIXELS = 1024 * (VIEW_BOTTOM - VIEW_TOP + 1);

class MapSceneXvfbTest : public GameViewXvfbFixture {
 protected:
  // Runs the scene and loads its screenshot, also kept in the build folder.
  static std::unique_ptr<CBitmap> RunAndLoadScreenshot(const TMapSceneOptions& options) {
    {
#if defined(__SANITIZE_ADDRESS__)
      // The X libraries that SDL loads for the window keep a few blocks after
      // they are unloaded; what the scene itself allocates is freed before the
      // window and checked by the other tests.
      __lsan::ScopedDisabler outsideLibraries;
#endif
      EXPECT_EQ(RunMapScene(options), nullptr);
    }
    TErrorId err = nullptr;
    std::unique_ptr<CBitmap> shot = LoadBmp(options.screenshot, &err);
    EXPECT_NE(shot, nullptr) << err;
    std::error_code ec;
    std::filesystem::copy_file(options.screenshot, BinaryDir() + "/" + options.screenshot,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return shot;
  }
};

TEST_F(MapSceneXvfbTest, TheSampleMapFillsTheWindow) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.frames = 40;
  options.screenshot = "game_shell_map_screenshot.bmp";
  std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->GetWidth(), 1024);
  EXPECT_EQ(shot->GetHeight(), 768);
  // Terrain all over the map view (no black), with its relief and the
  // objects on it.
  std::set<u32> colours;
  i32 black = 0;
  for (i32 y = VIEW_TOP; y <= VIEW_BOTTOM; ++y) {
    for (i32 x = 0; x < shot->GetWidth(); ++x) {
      const u32 p = shot->GetPixel(x, y);
      colours.insert(p);
      black += p == 0;
    }
  }
  EXPECT_GT(colours.size(), 8u);
  EXPECT_LT(black, VIEW_PIXELS / 100);
}

// The scene reads the game's classes after the game modules made the command
// registry: the classes take their command lists and default commands.
TEST_F(MapSceneXvfbTest, TheSampleClassesTakeTheirCommands) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.frames = 1;
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler outsideLibraries;
#endif
    EXPECT_EQ(RunMapScene(options), nullptr);
  }
  ASSERT_NE(g_SCRegistry, nullptr);
  ASSERT_NE(g_CmdRegistry, nullptr);
  const CVXScriptClass* axeman = g_SCRegistry->FindClass("GaulAxeman");
  ASSERT_NE(axeman, nullptr);
  std::string shown;
  for (i32 index : axeman->barCmds) shown += g_CmdRegistry->GetUICmd(index)->name + " ";
  EXPECT_EQ(shown, "move attack stop enter repair teleport board ");
  const std::vector<TVXCmdInfo*>* onUnits = g_CmdRegistry->FindDefaultCmds(*g_SCRegistry->FindClass("Unit"), 0, "Unit");
  ASSERT_NE(onUnits, nullptr);
  ASSERT_EQ(onUnits->size(), 1u);
  EXPECT_EQ(onUnits->front()->name, "attack");
  // Every order shows its button, the ships' drawn by the build among them.
  for (const char* name : {"move", "attack", "board", "unloadship", "build_large_ship", "build_small_ship"}) {
    const TVXCmdInfo* order = g_CmdRegistry->FindUICmd(name);
    ASSERT_NE(order, nullptr) << name;
    EXPECT_NE(order->buttonImage, nullptr) << name;
  }
}

TEST_F(MapSceneXvfbTest, TheOpenConsoleShowsTheProgramsMessages) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.frames = 30;
  options.console = true;
  options.screenshot = "game_shell_map_console_screenshot.bmp";
  std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
  ASSERT_NE(shot, nullptr);
  // The first line ("maps/sample: ...") in white at the top-left of the view.
  i32 white = 0;
  for (i32 y = VIEW_TOP + 8; y < VIEW_TOP + 30; ++y) {
    for (i32 x = 8; x < 300; ++x) {
      const u32 p = shot->GetPixel(x, y);
      white += p == 0x7FFF || p == 0xFFFFFF;
    }
  }
  EXPECT_GT(white, 40);
}

// The mean brightness (sum of the three 5-bit channels) of a rect of a picture.
double MeanBrightness(const CBitmap& shot, i32 left, i32 top, i32 right, i32 bottom) {
  double sum = 0;
  for (i32 y = top; y <= bottom; ++y) {
    for (i32 x = left; x <= right; ++x) {
      const u32 p = shot.GetPixel(x, y);
      sum += ((p >> 10) & 31) + ((p >> 5) & 31) + (p & 31);
    }
  }
  return sum / ((right - left + 1) * (bottom - top + 1));
}

// The same frames with and without the fog: the fog darkens the view
// without blacking it out (the sample map is shown explored). The view looks
// at the map's empty north-east, far from every unit's sight (the scene
// watches as a spectator, with every player's sight): where exactly the
// units stand is the fog tests' matter.
TEST_F(MapSceneXvfbTest, TheFogDarkensWhatTheUnitsDoNotSee) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  std::unique_ptr<CBitmap> shots[2];
  for (const bool fog : {false, true}) {
    TMapSceneOptions options;
    options.frames = 40;
    options.fogOfWar = fog;
    options.look = {14000, 2000};
    options.screenshot = fog ? "game_shell_map_fog_screenshot.bmp" : "game_shell_map_nofog_screenshot.bmp";
    {
#if defined(__SANITIZE_ADDRESS__)
      __lsan::ScopedDisabler outsideLibraries;
#endif
      ASSERT_EQ(RunMapScene(options), nullptr);
    }
    TErrorId err = nullptr;
    shots[fog] = LoadBmp(options.screenshot, &err);
    ASSERT_NE(shots[fog], nullptr) << err;
  }
  const double plain = MeanBrightness(*shots[0], 0, VIEW_TOP, 1023, VIEW_BOTTOM);
  const double fogged = MeanBrightness(*shots[1], 0, VIEW_TOP, 1023, VIEW_BOTTOM);
  EXPECT_LT(fogged, plain * 0.85) << "most of the view is darkened";
  i32 black = 0;
  for (i32 y = VIEW_TOP; y <= VIEW_BOTTOM; ++y) {
    for (i32 x = 0; x < 1024; ++x) black += shots[1]->GetPixel(x, y) == 0;
  }
  EXPECT_LT(black, VIEW_PIXELS / 100) << "explored land is fogged, not black";
  std::error_code ec;
  std::filesystem::copy_file("game_shell_map_fog_screenshot.bmp", BinaryDir() + "/game_shell_map_fog_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

TEST_F(MapSceneXvfbTest, TheZoomMapShowsTheWholeMap) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  // The labels' font comes from the resource cache.
  TResourceCacheScope cache;
  TMapSceneOptions options;
  options.frames = 40;
  options.openZoomMap = true;
  options.screenshot = "game_shell_zoommap_screenshot.bmp";
  std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
  ASSERT_NE(shot, nullptr);
  // The whole map's picture fills the window: land of many colours and the
  // white frame of the view somewhere on it.
  std::set<u32> colours;
  i32 white = 0;
  for (i32 y = 0; y < shot->GetHeight(); ++y) {
    for (i32 x = 0; x < shot->GetWidth(); ++x) {
      const u32 p = shot->GetPixel(x, y);
      colours.insert(p);
      white += p == 0x7FFF;
    }
  }
  EXPECT_GT(colours.size(), 8u);
  EXPECT_GT(white, 100);
  // The sample map's label "Silver Lake" (map point 9011, 11796) is written
  // there in white over its black shadow.
  const i32 cx = 1024 * 9011 / 16384, cy = 11796 * 768 / 16384;
  i32 shadowed = 0;
  for (i32 y = cy - 12; y < cy + 12; ++y) {
    for (i32 x = cx - 60; x < cx + 60; ++x) shadowed += shot->GetPixel(x, y) == 0x7FFF && shot->GetPixel(x + 1, y + 1) == 0;
  }
  EXPECT_GT(shadowed, 20);
}

// The zoom map covers the view and the console lines in it: the console
// draws itself over the zoom map too.
TEST_F(MapSceneXvfbTest, TheConsoleShowsOverTheOpenZoomMap) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TResourceCacheScope cache;
  i32 white[2] = {0, 0};
  for (const bool console : {false, true}) {
    TMapSceneOptions options;
    options.frames = 30;
    options.openZoomMap = true;
    options.console = console;
    options.screenshot = console ? "game_shell_zoommap_console_screenshot.bmp" : "game_shell_zoommap_noconsole.bmp";
    std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
    ASSERT_NE(shot, nullptr);
    // The first line ("maps/sample: ...") at the top-left of the window.
    for (i32 y = 8; y < 30; ++y) {
      for (i32 x = 8; x < 300; ++x) {
        const u32 p = shot->GetPixel(x, y);
        white[console] += p == 0x7FFF || p == 0xFFFFFF;
      }
    }
  }
  EXPECT_GT(white[1], white[0] + 40);
}

TEST_F(MapSceneXvfbTest, TheMinimapShowsTheMapInItsFrame) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.frames = 30;
  options.screenshot = "game_shell_minimap_screenshot.bmp";
  std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(g_MiniMap);
  // The minimap kept its window rect: its picture at (8, 27) inside holds
  // terrain (few black unit dots) and the white frame of the view (a
  // 1024-unit square).
  const TWinRect frame = g_MiniMapRect;
  EXPECT_EQ(frame.right - frame.left, 272);
  std::set<u32> colours;
  i32 black = 0, white = 0;
  for (i32 y = frame.top + 27; y < frame.top + 27 + 256; ++y) {
    for (i32 x = frame.left + 8; x < frame.left + 8 + 256; ++x) {
      const u32 p = shot->GetPixel(x, y) & 0xFFFFFF;
      colours.insert(p);
      black += p == 0;
      white += p == 0xFFFFFF || (shot->GetType() == PIXEL_555 && p == 0x7FFF);
    }
  }
  EXPECT_GT(colours.size(), 4u);
  EXPECT_LT(black, 256 * 256 / 100);
  EXPECT_GT(white, 40);
}

// What the test does while the scene runs, once the game ticks: each
// people's units near the map's start point (the ford) are ordered onto it
// as one selection and one "move" (they pass the watchtower on the east
// bank), and the units that stand in the medium water there, which the
// pathfinder keeps the others out of, wade a few steps through it.
constexpr i32 FORD_REACH = 900;
constexpr i32 WADE_STEP = 96;
constexpr u32 WADE_MS = 1500;
bool g_FordOrdered = false;

i32 OrderAcrossTheFord(TMessage*, i32*) {
  if (g_FordOrdered || !g_Game || !g_CurrentMap || g_Game->gameTime.tickCount < 2 || !g_CmdRegistry) return 1;
  g_FordOrdered = true;
  const TPoint ford{g_Game->mapDescr.startX, g_Game->mapDescr.startY};
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  for (CVXMapObj* unit : units) {
    const TPoint at = unit->GetPos();
    const TPoint to{at.x - WADE_STEP, at.y};
    if (IsWaterStepPoint(*g_CurrentMap, at.x, at.y) && IsWaterStepPoint(*g_CurrentMap, to.x, to.y)) {
      (void)unit->StartAnim(0, to, to, 0, WADE_MS);
    }
  }
  for (i32 player = 0; player < 16; ++player) {
    CVXPlayer* selecting = g_Game->GetPlayer(static_cast<u32>(player));
    if (!selecting) continue;
    selecting->selection.Clear();
    i32 count = 0;
    for (CVXMapObj* unit : units) {
      auto* object = ObjectCast<CVXScriptObj>(unit);
      const TPoint at = unit->GetPos();
      if (!object || object->GetPlayerIndex() != player) continue;
      if (std::abs(at.x - ford.x) > FORD_REACH || std::abs(at.y - ford.y) > FORD_REACH) continue;
      selecting->selection.Add(object->handle);
      ++count;
    }
    if (count == 0) continue;
    auto order = std::make_unique<CVXCmdUI>();
    order->info = g_CmdRegistry->FindUICmd("move");
    order->x = ford.x;
    order->y = ford.y;
    order->replace = 1;
    order->Init(player);
    EXPECT_EQ(g_Game->PostCommand(std::move(order)), nullptr);
  }
  return 1;
}

// The sample map starts the view at its ford: units wade through the
// knee-deep water between the banks and leave ripples, and on the east bank
// units behind a watchtower whose upper part covers them are drawn once more
// through it. The screenshot shows both.
TEST_F(MapSceneXvfbTest, UnitsShowThroughTheWatchtowerAndWadeWithRipples) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  g_FordOrdered = false;
  ASSERT_EQ(g_MessageHeap->AddFilter(&OrderAcrossTheFord, 0), nullptr);
  TMapSceneReport report;
  TMapSceneOptions options;
  options.frames = 300;
  options.fogOfWar = false;
  options.report = &report;
  options.screenshot = "game_shell_map_ford_screenshot.bmp";
  std::unique_ptr<CBitmap> shot = RunAndLoadScreenshot(options);
  ASSERT_EQ(g_MessageHeap->RemoveFilter(&OrderAcrossTheFord), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(g_FordOrdered);
  EXPECT_GT(report.translucentUnits, 0u) << "no unit was drawn through the tower";
  EXPECT_GT(report.ripples, 0u) << "no ripple under the wading units";
}

// Without orders the units stand: nobody wades.
TEST_F(MapSceneXvfbTest, UnorderedUnitsStand) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneReport report;
  TMapSceneOptions options;
  options.frames = 150;
  options.fogOfWar = false;
  options.report = &report;
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler outsideLibraries;
#endif
    EXPECT_EQ(RunMapScene(options), nullptr);
  }
  EXPECT_EQ(report.ripples, 0u);
}

// The right arrow, pressed through SDL a while after the scene's window
// opened (the pointer's first notices are in: a move off the edges stops the
// scrolling), goes to the map view, and the game's edge-scroll filter steps
// the view east while it is held (its release comes after the run).
constexpr u32 KEY_PRESS_DELAY_MS = 300;
struct TRightPress {
  bool pressed = false;
  u32 opened = 0;  // the clock when the window was first seen open, 0 before
};
TRightPress g_RightPress;

i32 PressRightOnce(TMessage*, i32*) {
  std::uintptr_t handle = 0;
  if (g_OSWindow) (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  if (!handle) return 1;
  const u32 now = g_OSApp->GetTime();
  if (!g_RightPress.opened) g_RightPress.opened = now;
  if (g_RightPress.pressed || now - g_RightPress.opened < KEY_PRESS_DELAY_MS) return 1;
  g_RightPress.pressed = true;
  PushKey(SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle)), SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true);
  return 1;
}

TEST_F(MapSceneXvfbTest, TheRightArrowScrollsTheViewEast) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  g_RightPress = TRightPress{};
  ASSERT_EQ(g_MessageHeap->AddFilter(&PressRightOnce, 0), nullptr);
  TMapSceneReport report;
  TMapSceneOptions options;
  options.frames = 100;
  options.report = &report;
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler outsideLibraries;
#endif
    EXPECT_EQ(RunMapScene(options), nullptr);
  }
  ASSERT_EQ(g_MessageHeap->RemoveFilter(&PressRightOnce), nullptr);
  EXPECT_GT(report.lastViewLeft, report.firstViewLeft + 64) << "the view did not follow the held key";
  EXPECT_EQ(report.lastViewLeft % 16, report.firstViewLeft % 16) << "steps are multiples of the alignment";
}

TEST_F(MapSceneXvfbTest, AMissingMapFolderIsReported) {
  if (app->GetError() || !g_OSApp->IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display";
  TMapSceneOptions options;
  options.map = "maps/none";
  options.frames = 2;
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  EXPECT_NE(RunMapScene(options), nullptr);
}

}  // namespace
