// The fading interface panel over a headless desktop: a full fade takes 256
// ms, a reversal goes on from the alpha reached, a step is taken once per
// desktop flush, only the panel's pixels are darkened, a panel that may not
// hide stays, and the controls hear the refresh only while shown while the
// timer keeps running.

#include <gtest/gtest.h>

#include <vector>

#include "game/ui/CVXInterfaceWnd.h"
#include "tests/zovm/ui/ControlTestSupport.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"

namespace {

class InterfacePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = MakeWindow<CVXInterfaceWnd>(scene.desktop, nullptr);
    panel->SetRect(TWinRect{0, 60, 199, 99}, 0, 0);
    control = MakeWindow<COwnerWindow>(panel, TWinRect{10, 70, 29, 89});
    panel->Open();
    ASSERT_EQ(surface.Create(200, 100, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&surface);
  }
  // One frame: a flush of the desktop, the panel's pixels drawn white, the
  // fade's paint over them.
  void Frame() {
    scene.desktop->Flush();
    dc->FillRect(TWinRect{0, 0, 199, 99}, 0x7FFF);
    panel->PaintOver(dc.get(), TWinRect{0, 0, 199, 99});
  }
  i32 Refreshes() const {
    i32 n = 0;
    for (const TNote& note : control->notes) n += note.id == UIM_PANEL_REFRESH;
    return n;
  }

  TControlScene scene;
  CVXInterfaceWnd* panel = nullptr;
  COwnerWindow* control = nullptr;
  CBitmap surface;
  std::unique_ptr<CMemoryDC> dc;
};

TEST_F(InterfacePanelTest, FadesIn256MsAndReversesFromTheAlphaReached) {
  // A panel that may not hide stays shown.
  panel->Hide();
  EXPECT_TRUE(panel->IsShown());
  EXPECT_FALSE(panel->IsFading());
  panel->SetAutoHide(true);
  // A new panel is shown at alpha 0, drawn without darkening: its first
  // hide has nothing to fade from and ends at the next frame.
  Frame();
  EXPECT_EQ(surface.GetPixel(50, 80), 0x7FFFu);
  panel->Hide();
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 0);
  EXPECT_FALSE(panel->IsFading());
  EXPECT_FALSE(control->GetStyle() & WS_VISIBLE);
  // Shown from black: the controls are visible and refreshed at once, then
  // the panel brightens over 256 ms.
  const i32 before = Refreshes();
  panel->Show();
  EXPECT_TRUE(control->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(Refreshes(), before + 1);
  struct Step {
    u32 advance;
    i32 alpha;
    u32 pixel;  // inside the panel after the frame
  };
  const Step in[] = {{0, 0, 0x7FFF}, {64, 64, 0x1CE7}, {64, 128, 0x3DEF}, {127, 255, 0x7BDE}, {1, 256, 0x7FFF}};
  for (const Step& s : in) {
    SCOPED_TRACE(s.alpha);
    scene.clock.Advance(s.advance);
    Frame();
    EXPECT_EQ(panel->GetAlpha(), s.alpha);
    EXPECT_EQ(surface.GetPixel(50, 80), s.pixel);
    EXPECT_EQ(surface.GetPixel(50, 20), 0x7FFFu);  // above the panel
  }
  EXPECT_FALSE(panel->IsFading());
  // Out from full: 256 ms of frames.
  panel->Hide();
  const Step out[] = {{0, 256, 0x7FFF}, {64, 192, 0x5EF7}, {64, 128, 0x3DEF}, {100, 28, 0x0C63}};
  for (const Step& s : out) {
    SCOPED_TRACE(s.alpha);
    scene.clock.Advance(s.advance);
    Frame();
    EXPECT_EQ(panel->GetAlpha(), s.alpha);
    EXPECT_EQ(surface.GetPixel(50, 80), s.pixel);
  }
  // Shown again at 28: the fade turns there and climbs from 28, no jump.
  panel->Show();
  EXPECT_TRUE(control->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(Refreshes(), before + 1);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 28);
  scene.clock.Advance(100);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 128);
  // Hidden again half-way: down from 128.
  panel->Hide();
  scene.clock.Advance(28);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 100);
  scene.clock.Advance(100);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 0);
  EXPECT_FALSE(panel->IsFading());
  EXPECT_FALSE(control->GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(panel->IsShown());
}

TEST_F(InterfacePanelTest, OneAlphaPerFlush) {
  panel->SetAutoHide(true);
  panel->Hide();
  Frame();
  panel->Show();
  Frame();
  scene.clock.Advance(100);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 100);
  // Painted again without a flush between: the same alpha.
  scene.clock.Advance(50);
  dc->FillRect(TWinRect{0, 0, 199, 99}, 0x7FFF);
  panel->PaintOver(dc.get(), TWinRect{0, 0, 199, 99});
  EXPECT_EQ(panel->GetAlpha(), 100);
  Frame();
  EXPECT_EQ(panel->GetAlpha(), 150);
}

TEST_F(InterfacePanelTest, ControlsHearTheRefreshOnlyWhileShownButTheTimerRunsOn) {
  panel->SetAutoHide(true);
  panel->SetRefreshInterval(100);
  panel->Open();
  scene.Advance(100);
  scene.Advance(100);
  EXPECT_EQ(Refreshes(), 2);
  panel->Hide();
  Frame();
  scene.clock.Advance(300);
  Frame();
  ASSERT_FALSE(control->GetStyle() & WS_VISIBLE);
  for (int i = 0; i < 5; ++i) scene.Advance(100);
  EXPECT_EQ(Refreshes(), 2);
  panel->Show();
  EXPECT_EQ(Refreshes(), 3);
  scene.Advance(100);
  EXPECT_EQ(Refreshes(), 4);
  // The range of panel messages reaches every control with its parameters.
  (void)panel->SendMessage(panel, 0x17050005, 7, 9, 0);
  EXPECT_EQ(control->Only({0x17050005}), (TNotes{{0x17050005, 7, 9}}));
}

}  // namespace
