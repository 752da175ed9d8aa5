// The OS window on a real X display (an Xvfb server started for the suite):
// what reaches the screen is the back buffer, and named and image cursors
// become X cursors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CWinCursor.h"

// SDL's X11 video keeps a D-Bus connection for input methods; the D-Bus
// library holds its global state until process exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class CWin32WindowXvfb : public TXvfbTest<testing::Test, 1280, 1024> {
 protected:
  void SetUp() override {
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    s = std::make_unique<TSdlDesktop>();
    if (!s->app.IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display: " << SDL_GetError();
  }
  void TearDown() override {
    s.reset();
    TXvfbTest<testing::Test, 1280, 1024>::TearDown();
  }

  // Pumps for a while so that the X server maps and exposes the window.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      s->app.PumpMessages();
      SDL_Delay(10);
    }
  }

  // What the X server shows now, dumped by xwd; false when xwd cannot.
  bool DumpScreen(TXwdImage& screen) {
    const std::string dump = "zovm_ui_xvfb_shown_area.xwd";
    const std::string command = "xwd -root -silent -display " + XvfbDisplay() + " -out " + dump;
    const bool dumped = std::system(command.c_str()) == 0 && screen.Load(dump);
    std::remove(dump.c_str());
    return dumped;
  }

  std::unique_ptr<TSdlDesktop> s;
};

TEST_F(CWin32WindowXvfb, ScreenShowsTheBackBufferCentredInAFullScreenWindow) {
  EXPECT_EQ(s->app.GetScreenWidth(), 1280);
  EXPECT_EQ(s->app.GetScreenHeight(), 1024);
  ASSERT_EQ(s->window->SetRect(TWinRect{0, 0, 1023, 767}, 1), nullptr);
  // A known scene: two overlapping windows, a child, a grey frame around it.
  auto* red = MakeWindow<CProbeWindow>(s->desktop, TWinRect{100, 100, 499, 399}, nullptr, "red", WS_VISIBLE,
                                       Pixel555(255, 0, 0));
  MakeWindow<CProbeWindow>(red, TWinRect{150, 150, 249, 199}, nullptr, "child", WS_VISIBLE, Pixel555(255, 255, 0));
  MakeWindow<CProbeWindow>(s->desktop, TWinRect{400, 300, 899, 699}, nullptr, "blue", WS_VISIBLE,
                           Pixel555(0, 64, 255));
  MakeWindow<CProbeWindow>(s->desktop, TWinRect{0, 0, 1023, 3}, nullptr, "bar", WS_VISIBLE, Pixel555(128, 128, 128));
  ASSERT_EQ(s->Open(), nullptr);
  Settle();
  // 1024 x 768 on a 1280 x 1024 screen starts at (128, 128).
  EXPECT_EQ(s->window->GetAreaRect(), (TWinRect{128, 128, 1151, 895}));
  s->desktop->InvalidateRect(TWinRect{0, 0, 1023, 767}, nullptr, 0);
  s->app.PumpMessages();

  const CBitmap& surface = *s->window->GetSurface();
  const std::vector<u16> expected = SurfacePixels(surface);
  ASSERT_EQ(expected.size(), 1024u * 768u);
  EXPECT_EQ(expected[150 * 1024 + 120], Pixel555(255, 0, 0));
  EXPECT_EQ(expected[160 * 1024 + 160], Pixel555(255, 255, 0));
  EXPECT_EQ(expected[350 * 1024 + 450], Pixel555(0, 64, 255));
  EXPECT_EQ(expected[700 * 1024 + 10], 0);
  EXPECT_EQ(ReadBack555(SdlRendererOf(*s->window), s->window->GetAreaRect()), expected);

  // What the X server shows, dumped by xwd.
  const std::string dump = "zovm_ui_xvfb_screen.xwd";
  const std::string command = "xwd -root -silent -display " + XvfbDisplay() + " -out " + dump;
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "xwd could not dump the Xvfb screen";
  TXwdImage screen;
  ASSERT_TRUE(screen.Load(dump));
  ASSERT_EQ(screen.width, 1280u);
  ASSERT_EQ(screen.height, 1024u);
  int wrong = 0;
  for (u32 y = 0; y < 768; ++y) {
    for (u32 x = 0; x < 1024; ++x) wrong += screen.Pixel555At(x + 128, y + 128) != expected[y * 1024 + x];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(screen.Pixel555At(5, 5), 0);        // margin
  EXPECT_EQ(screen.Pixel555At(1279, 1023), 0);  // margin
  // Kept as a test artefact beside the test's working folder.
  TSdlSurfacePtr shot(SDL_CreateRGBSurfaceWithFormatFrom(screen.rgb.data(), 1280, 1024, 32, 1280 * 4,
                                                         SDL_PIXELFORMAT_RGB888));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(SDL_SaveBMP(shot.get(), "zovm_ui_xvfb_screenshot.bmp"), 0);
  std::remove(dump.c_str());

  // A click at client (128, 128) reaches the desktop at (0, 0).
  CNoticeRecorder rec(&s->heap);
  PushButton(s->Id(), SDL_BUTTON_LEFT, 1, 128, 128, true);
  s->app.PumpMessages();
  ASSERT_FALSE(rec.Input().empty());
  EXPECT_EQ(rec.Input()[0].id, UIM_LBUTTONDOWN);
  EXPECT_EQ(rec.Input()[0].param1, PackWinPoint(TWinPoint{0, 0}));
}

// A movie's logical screen: the window shows only that part of the back
// buffer, scaled into the whole screen as a display mode of its size would
// be (640 x 480 doubled on 1280 x 1024, black bands above and below), and
// the whole buffer as before once it is given up.
TEST_F(CWin32WindowXvfb, AShownAreaFillsTheScreenAsALogicalSize) {
  ASSERT_EQ(s->window->SetRect(TWinRect{0, 0, 1023, 767}, 1), nullptr);
  MakeWindow<CProbeWindow>(s->desktop, TWinRect{0, 0, 1023, 767}, nullptr, "grey", WS_VISIBLE,
                           Pixel555(128, 128, 128));
  MakeWindow<CProbeWindow>(s->desktop, TWinRect{192, 144, 511, 623}, nullptr, "red", WS_VISIBLE,
                           Pixel555(255, 0, 0));
  MakeWindow<CProbeWindow>(s->desktop, TWinRect{512, 144, 831, 623}, nullptr, "blue", WS_VISIBLE,
                           Pixel555(0, 0, 255));
  ASSERT_EQ(s->Open(), nullptr);
  Settle();
  s->desktop->InvalidateRect(TWinRect{0, 0, 1023, 767}, nullptr, 0);
  s->app.PumpMessages();

  const TWinRect movie{192, 144, 831, 623};
  s->window->SetShownArea(&movie);
  Settle();
  TXwdImage screen;
  if (!DumpScreen(screen)) GTEST_SKIP() << "xwd could not dump the Xvfb screen";
  ASSERT_EQ(screen.width, 1280u);
  ASSERT_EQ(screen.height, 1024u);
  struct Probe {
    u32 x, y;
    u16 colour;
  };
  const Probe scaled[] = {{4, 36, Pixel555(255, 0, 0)},     {636, 500, Pixel555(255, 0, 0)},
                          {644, 500, Pixel555(0, 0, 255)},  {1275, 987, Pixel555(0, 0, 255)},
                          {640, 20, 0},                     {640, 1000, 0}};
  for (const Probe& p : scaled) {
    EXPECT_EQ(screen.Pixel555At(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
  }

  s->window->SetShownArea(nullptr);
  Settle();
  ASSERT_TRUE(DumpScreen(screen));
  // The buffer at (128, 128) again, unscaled: grey around the middle.
  const Probe whole[] = {{138, 138, Pixel555(128, 128, 128)}, {128 + 200, 128 + 150, Pixel555(255, 0, 0)},
                         {128 + 820, 128 + 620, Pixel555(0, 0, 255)}, {5, 5, 0}};
  for (const Probe& p : whole) {
    EXPECT_EQ(screen.Pixel555At(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
  }
}

TEST_F(CWin32WindowXvfb, CursorsAreMadeOncePerObject) {
  ASSERT_EQ(s->Open(), nullptr);
  CBitmap image;
  ASSERT_EQ(image.Create(8, 8, PIXEL_PAL8, std::make_unique<CPalette>(), ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 8; ++y) {
    for (i32 x = 0; x < 8; ++x) image.SetPixel(x, y, x < 4 ? 0 : 7);
  }
  CCursor arrow;
  arrow.image = &image;
  arrow.transparent = 9;
  s->app.SetCursor(&arrow);
  SDL_Cursor* made = OsCursorOf(s->app);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(SDL_GetCursor(), made);
  s->app.SetCursor(&arrow);  // the same object: shown again, not made again
  EXPECT_EQ(OsCursorOf(s->app), made);
  EXPECT_EQ(s->app.GetCursor(), &arrow);

  CWinCursor wait("IDC_WAIT", 1);
  ASSERT_NE(CursorHandleOf(wait), nullptr);
  s->app.SetCursor(&wait);
  EXPECT_EQ(OsCursorOf(s->app), CursorHandleOf(wait));
  EXPECT_EQ(SDL_GetCursor(), CursorHandleOf(wait));
  s->app.SetCursor(nullptr);  // the standard arrow
  EXPECT_NE(OsCursorOf(s->app), nullptr);
  EXPECT_NE(OsCursorOf(s->app), CursorHandleOf(wait));
}

}  // namespace
