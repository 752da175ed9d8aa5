#pragma once

// The user input over a running sample game: a view of the harness's map
// around two Gaulish slingers (the local player's) and a Roman legionary,
// with helpers that click, drag and press keys as the map view hands them
// on; and the same on a headless desktop (the OS key state, the message
// queue, the application clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/CVXUserInput.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/file/CHashIni.h"
#include "zovm/os/Clock.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"

namespace user_input_test {

// The Gauls (player 0) play; the Romans are player 1. Open ground south of
// the sample map's skirmish.
constexpr TPoint GAUL_AT{6200, 7000};
constexpr TPoint GAUL2_AT{6320, 7000};
constexpr TPoint ROMAN_AT{6500, 7060};
constexpr TPoint GROUND_AT{6000, 7300};

// ZV_WRITE_CORPUS=1 writes the blocks of the save test as the seeds of the
// user input's fuzzer.
inline void WriteSeed(const char* name, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/userinput/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class UserInputTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    // The harness reads the classes without the game's data load: their
    // command lists are resolved here as its "ResolveCmdMaps" step does.
    ASSERT_EQ(ResolveGameCmdMaps(*g_SCRegistry), nullptr);
    gaul = Make("GaulSlinger", 0, GAUL_AT);
    gaul2 = Make("GaulSlinger", 0, GAUL2_AT);
    roman = Make("RomanLegionary", 1, ROMAN_AT);
    ASSERT_TRUE(gaul && gaul2 && roman);
    // A view around the units: their visibles come with it.
    MakeView();
    // The harness's fog never lifts (its steps do not run headless): picks
    // see through it.
    if (g_Fog) {
      g_Fog->Hide();
      g_Fog->RefreshFogHidden();
    }
    // The buttons' pictures beside the harness's data.
    std::filesystem::copy(SourceDir() + "/content/packs/data/data/ui", "data/ui",
                          std::filesystem::copy_options::recursive);
    // The bars' templates and the pictures the build draws for them.
    std::filesystem::copy(SourceDir() + "/content/packs/data/gameini", "gameini",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(BinaryDir() + "/content/barimages/gameres", "gameres",
                          std::filesystem::copy_options::recursive);
    // The fonts the info bar's rows draw their numbers with.
    std::filesystem::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    input = std::make_unique<CVXUserInput>();
    ASSERT_EQ(input->CreateBars(), nullptr);
  }
  void TearDown() override {
    input.reset();
    view.reset();
  }

  // A view around the units: their visibles come with it.
  void MakeView() {
    view = std::make_unique<CVXVisibleManager>();
    const TPoint centre = CVXVisibleManager::MapToScreen(GAUL_AT.x, GAUL_AT.y);
    view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
  }
  // The saved game loaded into a fresh game with a fresh view and input (the
  // objects' pointers of the fixture are the old game's: they are cleared).
  void LoadAnew(const Bytes& saved) {
    input.reset();
    view.reset();
    ASSERT_EQ(harness.Load(saved), nullptr);
    MakeView();
    input = std::make_unique<CVXUserInput>();
    ASSERT_EQ(input->CreateBars(), nullptr);
    gaul = gaul2 = roman = nullptr;
  }

  CVXScriptObj* Make(const char* className, i32 player, TPoint wanted) {
    return harness.Make(className, player, harness_run::FreePlace(harness.Map(), wanted, 12));
  }
  // The map view's point over an object's ground point, or over a map point.
  TPoint WindowOf(TPoint map) const {
    const TPoint screen = CVXVisibleManager::MapToScreen(map.x, map.y);
    const TRect& rect = view->GetViewRect();
    return {screen.x - rect.left, screen.y - rect.top};
  }
  TPoint WindowOf(const CVXScriptObj* object) const { return WindowOf(object->GetPos()); }

  void Key(u16 key, u32 event) { input->OnInput(event, key, 0); }
  void Press(u16 key) {
    Key(key, UIM_KEYDOWN);
    Key(key, UIM_KEYUP);
  }
  void Click(TPoint window, bool shift = false) {
    if (shift) Key(VKEY_SHIFT, UIM_KEYDOWN);
    input->OnMouse(UIM_LBUTTONDOWN, window);
    input->OnMouse(UIM_LBUTTONUP, window);
    if (shift) Key(VKEY_SHIFT, UIM_KEYUP);
  }
  void Drag(TPoint from, TPoint to) {
    input->OnMouse(UIM_LBUTTONDOWN, from);
    input->OnMouse(UIM_MOUSEMOVE, to);
    input->OnMouse(UIM_LBUTTONUP, to);
  }
  void RightClick(TPoint window) { input->OnMouse(UIM_RBUTTONDOWN, window); }

  std::vector<THandle> Selected() const { return input->GetSelection().GetHandles(); }
  // Whether the command list of the selection holds the named command.
  bool Lists(const char* name) const {
    const std::vector<i32>& list = input->GetCmdList();
    const i32 index = g_CmdRegistry->FindUICmdIndex(name);
    return index >= 0 && std::find(list.begin(), list.end(), index) != list.end();
  }
  const CVXPlayer& Gauls() { return *harness.Game().GetPlayer(0); }
  // The classes of the local player's commands waiting in the pump.
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    for (const auto& command : harness.Game().cmdPump.local.lists[0]) out.emplace_back(command->GetClassId());
    return out;
  }
  // Ticks until the posted commands ran: they go out at one tick and run at
  // the next.
  void RunPosted() {
    auto& pump = harness.Game().cmdPump;
    for (int i = 0; i < 4 && !(pump.local.lists[0].empty() && pump.net.lists[0].empty()); ++i) {
      ASSERT_TRUE(harness.Tick());
    }
    ASSERT_TRUE(pump.local.lists[0].empty() && pump.net.lists[0].empty());
  }
  std::string FirstCmdMethod(const CVXScriptObj* object) {
    return object->GetCommandCount() > 0 ? object->GetCommand(0)->method : std::string();
  }

  CGameHarness harness;
  std::unique_ptr<CVXVisibleManager> view;
  std::unique_ptr<CVXUserInput> input;
  CVXScriptObj* gaul = nullptr;
  CVXScriptObj* gaul2 = nullptr;
  CVXScriptObj* roman = nullptr;
};

// A shell whose constants are the test's own.
class TConstantsShell final : public IVXGameShell {
 public:
  explicit TConstantsShell(const CHashIni& ini) : constants(ini) {}
  const CHashIni* Constants() override { return &constants; }

 private:
  const CHashIni& constants;
};

// The input on a headless desktop of 800 x 600: the command bar in the band
// below the map view, the OS key state for Shift.
class UserInputDesktopTest : public UserInputTest {
 public:
  UserInputDesktopTest() : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, 800, 600) {}
  void SetUp() override {
    desktop.reset(MakeWindow<CDesktop>(&osWindow));
    desktop->SetRect(TWinRect{0, 0, 799, 599}, 0, 0);
    g_Desktop = desktop.get();
    osWindow.keepSurface = true;
    // The bars' templates load their pictures through the resource cache.
    resources.emplace();
    // The program's constants, as the shell gives them.
    ASSERT_EQ(constants.Load("data/Const.ini"), nullptr);
    shell.emplace(g_GameShell, constantsShell);
    UserInputTest::SetUp();
  }
  void TearDown() override {
    UserInputTest::TearDown();
    g_Desktop = nullptr;
    desktop.reset();
    resources.reset();
    shell.reset();
  }
  u32 Pixel(i32 x, i32 y) const { return osWindow.surface.GetPixel(x, y); }
  // The command bar's buttons by their commands' names, left to right.
  std::vector<std::string> Buttons() const {
    std::vector<std::string> out;
    const CVXCmdInterface* bar = input->GetCmdBar();
    for (u32 i = 0; bar && i < bar->GetButtonCount(); ++i) out.emplace_back(bar->GetButtonCmd(i)->name);
    return out;
  }
  // The index of the named command's button; the count when it has none.
  u32 ButtonOf(const char* name) const {
    const std::vector<std::string> names = Buttons();
    return static_cast<u32>(std::find(names.begin(), names.end(), name) - names.begin());
  }
  // A click of the left button on a window's centre as the desktop hands
  // it on (press, then release).
  void ClickWindow(CWindow* window) {
    TWinRect r;
    window->GetRect(&r);
    const TWinPoint at{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
    (void)osWindow.Notify(UIM_MOUSEMOVE, PackWinPoint(at), 0, nullptr);
    (void)osWindow.Notify(UIM_LBUTTONDOWN, PackWinPoint(at), 0, nullptr);
    (void)osWindow.Notify(UIM_LBUTTONUP, PackWinPoint(at), 0, nullptr);
    heap.DispatchDue(app.GetTime(), 100);
  }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CHeadlessApp app;
  CHeadlessWindow osWindow;
  std::unique_ptr<CDesktop> desktop;
  std::optional<TResourceCacheScope> resources;
  CHashIni constants{32, 128};
  TConstantsShell constantsShell{constants};
  std::optional<TServiceRegistration<IVXGameShell>> shell;
};

}  // namespace user_input_test
