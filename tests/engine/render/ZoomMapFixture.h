/*
 * Sets up a world, a temporary working folder and replaceable services, and builds the zoom map
 * window only when a test calls Open. A test can therefore install its callbacks before the window
 * exists. The window's questions to its host and world reach std::function members, with a
 * fallback answer where one is empty. Time comes from g_Now, which moves only when assigned.
 * TearDown removes the window before the manager and world beneath it.
 */
#pragma once

// The zoom map's tests: a world with a map 6144 units wide (not a power of
// two), a visibles manager whose scroll bounds cover it, a folder with the
// zoom map's icons and, on Open, a zoom map whose picture is 256 x 181
// pixels of one colour.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace zoommap_test {

using render_test::MakeBitmap;

// Open fills the picture with this value, so a pixel that still equals it was not drawn over.
inline constexpr u16 BASE = 0x1234;
inline u32 g_Now = 0;

// What the user input saw of the zoom map's clicks.
struct TInput {
  // SetUp does not reset these statics, so a test that uses them has to clear them first.
  static inline std::vector<u32> clicks;
  static inline EZoomPendingCmd pending = EZoomPendingCmd::NONE;
  static inline bool selected = false;
  static inline i32 cancels = 0;
};

// Each player sees what it owns (bit p for player p).
class TOwnSightPlayers final : public IVXWorldPlayers {
 public:
  // Players outside 0 to 15 see nothing, and the check also keeps the shift in range. Player 3
  // gives 8.
  u32 SeeFlags(i32 player) override { return player >= 0 && player < 16 ? 1u << player : 0; }
};

// The zoom map's host and world for the tests: each answer a test sets takes
// the place of the interface's default.
struct TZoomMapTestHost final : IVXZoomMapHost {
  // The test for an empty function is needed because calling one throws std::bad_function_call.
  bool InputBlocked() override { return inputBlocked ? inputBlocked() : IVXZoomMapHost::InputBlocked(); }
  bool IsSelected(THandle h) override { return isSelected ? isSelected(h) : IVXZoomMapHost::IsSelected(h); }
  THandle FirstSelected() override { return firstSelected ? firstSelected() : IVXZoomMapHost::FirstSelected(); }
  EZoomPendingCmd PendingCommand() override {
    return pendingCommand ? pendingCommand() : IVXZoomMapHost::PendingCommand();
  }
  void MapClick(u32 kind, TPoint at, THandle h) override {
    // Without a callback the click is dropped; the interface's default is not called.
    if (mapClick) mapClick(kind, at, h);
  }
  void CancelCommand() override {
    if (cancelCommand) cancelCommand();
  }
  bool FogVisible() override { return fogVisible ? fogVisible() : IVXZoomMapHost::FogVisible(); }
  u16 SelectionColour() override { return selectionColour ? selectionColour() : IVXZoomMapHost::SelectionColour(); }
  // An empty optional means that no time is supplied. SetUp installs a callback, so fixture tests
  // get g_Now.
  std::optional<u32> AppTime() override { return appTime ? std::optional<u32>(appTime()) : std::nullopt; }

  std::function<bool()> inputBlocked;
  std::function<bool(THandle)> isSelected;
  std::function<THandle()> firstSelected;
  std::function<EZoomPendingCmd()> pendingCommand;
  std::function<void(u32, TPoint, THandle)> mapClick;
  std::function<void()> cancelCommand;
  std::function<bool()> fogVisible;
  std::function<u16()> selectionColour;
  std::function<u32()> appTime;
};

struct TZoomMapTestWorld final : IVXZoomMapWorld {
  std::optional<u16> PlayerColour(i32 p) override {
    return playerColour ? std::optional<u16>(playerColour(p)) : IVXZoomMapWorld::PlayerColour(p);
  }
  // With no callback the world has no settlements. The count and getSettlement are set separately,
  // so a test has to keep them in agreement.
  u32 SettlementCount() override { return settlementCount ? settlementCount() : 0; }
  // When the callback is unset this answers false and leaves out untouched.
  bool GetSettlement(u32 i, TVXZoomSettlement* out) override { return getSettlement && getSettlement(i, out); }
  // The fallback is -1 because 0 is a valid settlement index.
  i32 TeleportDestination(u32 i) override { return teleportDestination ? teleportDestination(i) : -1; }
  bool TeleportUsable(u32 i, i32 p) override { return teleportUsable && teleportUsable(i, p); }

  std::function<u16(i32)> playerColour;
  std::function<u32()> settlementCount;
  std::function<bool(u32, TVXZoomSettlement*)> getSettlement;
  std::function<i32(u32)> teleportDestination;
  std::function<bool(u32, i32)> teleportUsable;
};

class ZoomMapTest : public world_test::WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    // The current directory belongs to the whole process, so it is saved here for TearDown to put
    // back.
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    std::filesystem::create_directories("UI/icons");
    for (const char* icon : {"point.bmp", "arrow.bmp"}) {
      // The directory has already changed, so SourceDir() must give an absolute path, while the
      // target is relative to the temporary folder.
      std::filesystem::copy_file(SourceDir() + "/content/packs/data/UI/icons/" + icon, std::string("UI/icons/") + icon);
    }
    g_Now = 1000;
    // Reads g_Now at each call, so a test advances the clock by assigning to it.
    zoomHost.impl.appTime = [] { return g_Now; };
    MakeMap(6144);
    manager = std::make_unique<CVXVisibleManager>();
    // The height keeps the picture's 256 to 181 proportion: (6143 * 181) >> 8 is 4343.
    manager->SetScrollBounds({0, 0, 6143, (6143 * 181) >> 8});
    manager->SetViewRect({0, 0, 639, 479});
  }
  void TearDown() override {
    // The window goes first, while the manager, world and file system it was built on still exist.
    zoom.reset();
    manager.reset();
    std::filesystem::current_path(old);
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    WorldTest::TearDown();
  }

  // Const.ini with the given "zoommap" lines; null: no file at all.
  void Open(const char* zoommapSection = "ToggleTreshold=250\n") {
    // The ini lives only until Open returns, so the window must not keep the pointer it is given.
    std::unique_ptr<CHashIni> ini;
    if (zoommapSection) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // Load reads it.
      std::ofstream("Const.ini") << "[zoommap]\n" << zoommapSection;
      ini = std::make_unique<CHashIni>(16, 16);
      ASSERT_EQ(ini->Load("Const.ini"), nullptr);
    }
    // The new window is made before reset deletes an earlier one, so during a second Open both
    // exist for a moment.
    zoom.reset(MakeWindow<CVXZoomMap>(nullptr, VKEY_SPACE, ini.get()));
    auto picture = MakeBitmap(256, 181, PIXEL_555);
    CMemoryDC(picture.get()).FillRect(picture->GetBounds(), BASE);
    // Rect corners are inclusive: 255 and 180 describe 256 x 181 pixels.
    ASSERT_EQ(zoom->SetImage({0, 0, 255, 180}, picture.get()), nullptr);
  }

  // A placed object of class "Unit" or "House" with flags.
  CVXMapObj* Place(const char* className, TPoint at, u32 flags) {
    CVXMapObj* o = NewObject(className, flags);
    o->SetPosition(at, false, false);
    return o;
  }
  // Goes from map units to screen units and then to picture pixels. Valid only after Open, as it
  // uses the window.
  TPoint PictureOf(TPoint mapPoint) const {
    return zoom->ScreenToImage(CVXVisibleManager::MapToScreen(mapPoint.x, mapPoint.y));
  }
  // Reads the work image, where markings over BASE show up; also needs Open first.
  u32 Work(TPoint p) const { return zoom->GetWorkImage()->GetPixel(p.x, p.y); }

  TempDir dir;
  std::filesystem::path old;
  std::unique_ptr<CVXVisibleManager> manager;
  std::unique_ptr<CVXZoomMap> zoom;
  // As members, these scopes outlast TearDown, so the test services still answer while the window
  // is destroyed.
  TServiceScope<IVXWorldPlayers, TOwnSightPlayers> players{g_WorldPlayers};
  TServiceScope<IVXZoomMapHost, TZoomMapTestHost> zoomHost{g_ZoomMapHost};
  TServiceScope<IVXZoomMapWorld, TZoomMapTestWorld> zoomWorld{g_ZoomMapWorld};
};

}  // namespace zoommap_test
