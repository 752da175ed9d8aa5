#include "engine/render/CVXMapWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ViewLocalState.h"
#include "engine/render/ViewServices.h"
#include "tests/support/SeamScopes.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The ground one flat colour; refits counted.
class TFlatGroundObjects final : public IVXViewObjects {
 public:
  void DrawGround(CDC& surface) override;
  void RefreshAllVisibleObjRects() override { ++refits; }
  i32 refits = 0;
};

// The application clock a test sets.
class TSetClockInput final : public IVXMapWndInput {
 public:
  u32 AppTime(CWindow&) override { return now; }
  void RunKeyScript(u32 key) override { keyScripts.push_back(key); }
  i32 DebugKeysSwitch() override { return debugKeys; }
  u32 now = 0;
  i32 debugKeys = 1;
  std::vector<u32> keyScripts;
};

constexpr u32 TERRAIN_PIXEL = 0x03E0;
constexpr u32 DIALOG_PIXEL = 0x7C00;

void TFlatGroundObjects::DrawGround(CDC& surface) { surface.FillRect(surface.GetClipRect(), TERRAIN_PIXEL); }

// A headless desktop of 640 x 480 with the map window over all of it; the
// terrain is one flat colour.
class MapWndTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_ViewLocal = {};
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetScrollBounds({0, 0, 8191, 8191});
    wnd = MakeWindow<CVXMapWnd>(host.desktop, manager.get(), TWinRect{0, 0, 639, 479});
  }
  void TearDown() override {
    delete wnd;
    manager.reset();
    g_ViewLocal = {};
  }
  // Draws and presents whatever is pending, so that a test starts clean.
  void Settle() {
    (void)wnd->UpdateView();
    host.desktop->Flush();
    host.osWindow.presentCount = 0;
    CMemoryDC dc(&host.osWindow.surface);
    dc.FillRect({0, 0, 639, 479}, 0);
  }

  TServiceScope<IVXViewObjects, TFlatGroundObjects> objects{g_ViewObjects};
  TServiceScope<IVXMapWndInput, TSetClockInput> input{g_MapWndInput};
  i32& refits = objects.impl.refits;
  u32& now = input.impl.now;
  THeadlessDesktop host{640, 480};
  std::unique_ptr<CVXVisibleManager> manager;
  CVXMapWnd* wnd = nullptr;
};

TEST_F(MapWndTest, HealthBarKeyTapsHoldsAndCyclesWithCtrl) {
  struct Step {
    const char* name;
    bool ctrl;
    u32 event;
    u32 at;  // application time of the event
    i32 mode;
    i32 refits;
  };
  const Step steps[] = {
      {"a tap shows the saved mode", false, UIM_KEYDOWN, 1000, 1, 1},
      {"auto-repeat while held does nothing", false, UIM_KEYDOWN, 1050, 1, 1},
      {"released soon: the bars stay", false, UIM_KEYUP, 1100, 1, 1},
      {"the next tap hides them", false, UIM_KEYDOWN, 2000, 0, 2},
      {"and its release keeps them hidden", false, UIM_KEYUP, 2100, 0, 3},
      {"Ctrl cycles: from 0 to 2", true, UIM_KEYDOWN, 3000, 2, 4},
      {"a quick release keeps it", true, UIM_KEYUP, 3100, 2, 4},
      {"Ctrl: 2 to 1", true, UIM_KEYDOWN, 3200, 1, 5},
      {"", true, UIM_KEYUP, 3300, 1, 5},
      {"Ctrl: 1 to 3", true, UIM_KEYDOWN, 3400, 3, 6},
      {"", true, UIM_KEYUP, 3500, 3, 6},
      {"a tap saves mode 3 and hides", false, UIM_KEYDOWN, 4000, 0, 7},
      {"", false, UIM_KEYUP, 4100, 0, 8},
      {"the next press brings 3 back", false, UIM_KEYDOWN, 5000, 3, 9},
      {"held longer than half a second: shown only while held", false, UIM_KEYUP, 5600, 0, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    host.app.keysDown[VKEY_CONTROL] = s.ctrl;
    now = s.at;
    wnd->OnKey(s.event, VKEY_OEM_3, 0);
    EXPECT_EQ(g_ViewLocal.healthBarMode, s.mode);
    EXPECT_EQ(refits, s.refits);
  }
}

// The developer's bound statements run when a key goes up over the view,
// with "DebugKeys" on and no Shift, Alt or Ctrl held; the print-screen and
// console keys stay the view's own.
TEST_F(MapWndTest, KeyReleasesRunTheBoundStatements) {
  struct TCase {
    const char* what;
    u32 event;
    u32 key;
    u16 held;  // a modifier held, 0 none
    i32 debugKeys;
    std::vector<u32> runs;
  };
  const TCase cases[] = {
      {"F5 released", UIM_KEYUP, 0x74, 0, 1, {0x74}},
      {"F5 pressed", UIM_KEYDOWN, 0x74, 0, 1, {}},
      {"Shift+F5", UIM_KEYUP, 0x74, VKEY_SHIFT, 1, {}},
      {"Ctrl+F5", UIM_KEYUP, 0x74, VKEY_CONTROL, 1, {}},
      {"Alt+F5", UIM_KEYUP, 0x74, VKEY_MENU, 1, {}},
      {"DebugKeys off", UIM_KEYUP, 0x74, 0, 0, {}},
      {"the console key", UIM_KEYUP, VKEY_OEM_3, 0, 1, {}},
      {"print screen", UIM_KEYUP, VKEY_SNAPSHOT, 0, 1, {}},
      {"Tab released", UIM_KEYUP, 0x09, 0, 1, {0x09}},
  };
  // Print screen writes its picture into the current folder.
  const TempDir folder;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    input.impl.keyScripts.clear();
    input.impl.debugKeys = c.debugKeys;
    for (const u16 modifier : {VKEY_SHIFT, VKEY_CONTROL, VKEY_MENU}) host.app.keysDown[modifier] = modifier == c.held;
    wnd->OnKey(c.event, c.key, 0);
    EXPECT_EQ(input.impl.keyScripts, c.runs);
  }
  for (const u16 modifier : {VKEY_SHIFT, VKEY_CONTROL, VKEY_MENU}) host.app.keysDown[modifier] = false;
  std::filesystem::current_path(old);
}

TEST_F(MapWndTest, PaintsThroughTheDesktopWhileADialogCoversTheView) {
  CProbeWindow dialog(host.desktop, {100, 100, 299, 199}, nullptr, "dialog", WS_VISIBLE, DIALOG_PIXEL);
  Settle();
  manager->InvalidateRect({20, 20, 59, 59});
  ASSERT_TRUE(wnd->UpdateView());
  // Not drawn directly: the dirty cells became the desktop's dirty rects.
  EXPECT_EQ(host.osWindow.presentCount, 0);
  EXPECT_FALSE(manager->IsDirty());
  ASSERT_GT(host.desktop->GetDirtyCount(), 0);
  TWinRect all = host.desktop->GetDirtyRects()[0];
  for (i16 i = 1; i < host.desktop->GetDirtyCount(); ++i) all = WinRectBounds(all, host.desktop->GetDirtyRects()[i]);
  EXPECT_TRUE(WinRectIsInside({20, 20, 59, 59}, all));
  EXPECT_FALSE(WinRectOverlaps(all, {100, 100, 299, 199})) << "only what the view changed";
  // The desktop's flush paints the view through the window's Paint.
  host.desktop->Flush();
  EXPECT_EQ(host.osWindow.surface.GetPixel(30, 30), TERRAIN_PIXEL);
  EXPECT_EQ(host.osWindow.surface.GetPixel(150, 150), 0u) << "the dialog was not repainted";
  EXPECT_GT(host.osWindow.presentCount, 0);

  // A modal window holds the view's drawing back; the cells stay dirty.
  Settle();
  host.desktop->SetModal(&dialog);
  manager->InvalidateRect({20, 20, 59, 59});
  EXPECT_TRUE(wnd->UpdateView());
  EXPECT_TRUE(manager->IsDirty());
  EXPECT_EQ(host.desktop->GetDirtyCount(), 0);
  host.desktop->SetModal(nullptr);
}

TEST_F(MapWndTest, DrawsDirectlyWhenNothingCoversTheView) {
  Settle();
  manager->InvalidateRect({20, 20, 59, 59});
  ASSERT_TRUE(wnd->UpdateView());
  EXPECT_EQ(host.osWindow.presentCount, 1);
  EXPECT_EQ(host.desktop->GetDirtyCount(), 0);
  EXPECT_EQ(host.osWindow.surface.GetPixel(30, 30), TERRAIN_PIXEL);
  EXPECT_FALSE(wnd->UpdateView()) << "nothing pending";
}

}  // namespace
