/*
 * Drives the application object and its windows through their public calls and then reads the
 * outcome back from SDL, from the objects' own state or from notices on the message heap. A
 * picture takes one path: GetDC hands out a drawing context on the back buffer, the test fills it,
 * Present takes it back, and the renderer's pixels are compared. Size and surface type are set
 * before the window opens when a test needs a certain area. Window setters report success as a
 * null error, while the display mode calls answer 1 for success and 0 for failure. Rectangles
 * include their right and bottom edges.
 */
#include "zovm/ui/CWin32App.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The defaulted comparison covers the three fields together, so std::find matches a mode only when
// size and pixel type both agree. Braced values such as {640, 480, PIXEL_555} depend on the order
// of the fields.
struct TModeInfo {
  i16 width = 0;
  i16 height = 0;
  i16 type = 0;
  bool operator==(const TModeInfo&) const = default;
};

// Walks the chain of mode numbers: passing 0 asks for the first one, and an answer of 0 ends the
// walk. The numbers themselves are not kept, so callers can draw conclusions from the length only
// because numbering is expected to run from 1 without gaps.
std::vector<TModeInfo> ListModes(COSApp& app) {
  std::vector<TModeInfo> list;
  for (i16 mode = app.NextDisplayMode(0); mode != 0; mode = app.NextDisplayMode(mode)) {
    TModeInfo info;
    EXPECT_EQ(app.GetDisplayModeInfo(mode, &info.width, &info.height, &info.type), 1);
    list.push_back(info);
  }
  return list;
}

// Returns the first mode of that size, whatever its pixel type. The answer 0 means there is none;
// it cannot be confused with a mode because 0 is also the end mark of the walk.
i16 FindMode(COSApp& app, i16 width, i16 height) {
  for (i16 mode = app.NextDisplayMode(0); mode != 0; mode = app.NextDisplayMode(mode)) {
    TModeInfo info;
    (void)app.GetDisplayModeInfo(mode, &info.width, &info.height, &info.type);
    if (info.width == width && info.height == height) return mode;
  }
  return 0;
}

TEST(CWin32App, DisplayModesAreListedFromOneAndAll555) {
  TSdlDesktop s;
  const std::vector<TModeInfo> modes = ListModes(s.app);
  ASSERT_FALSE(modes.empty());
  EXPECT_NE(std::find(modes.begin(), modes.end(), TModeInfo{640, 480, PIXEL_555}), modes.end());
  EXPECT_NE(std::find(modes.begin(), modes.end(), TModeInfo{1024, 768, PIXEL_555}), modes.end());
  for (const TModeInfo& m : modes) EXPECT_EQ(m.type, PIXEL_555);
  const i16 count = static_cast<i16>(modes.size());
  // With modes numbered from 1, the count is also the last number. For three modes, 3 has no
  // successor, and both 0 and 4 lie just outside the range that GetDisplayModeInfo accepts.
  EXPECT_EQ(s.app.NextDisplayMode(count), 0);
  i16 w = 0;
  i16 h = 0;
  i16 t = 0;
  EXPECT_EQ(s.app.GetDisplayModeInfo(0, &w, &h, &t), 0);
  EXPECT_EQ(s.app.GetDisplayModeInfo(static_cast<i16>(count + 1), &w, &h, &t), 0);
  // The desktop's own size is the current mode.
  const i16 current = s.app.GetDisplayMode();
  ASSERT_NE(current, 0);
  ASSERT_EQ(s.app.GetDisplayModeInfo(current, &w, &h, &t), 1);
  EXPECT_EQ(w, s.app.GetScreenWidth());
  EXPECT_EQ(h, s.app.GetScreenHeight());
  // The setter has to refuse the same two numbers as the query, one below the first mode and one
  // above the last.
  EXPECT_EQ(s.app.SetDisplayMode(0), 0);
  EXPECT_EQ(s.app.SetDisplayMode(static_cast<i16>(count + 1)), 0);
}

TEST(CWin32App, SwitchingModeLetterboxesTheLogicalScreen) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  // The recorder is created once the window is open, so its list covers the mode switches below
  // and not the opening.
  CNoticeRecorder rec(&s.heap);
  const i16 current = s.app.GetDisplayMode();
  EXPECT_EQ(s.app.SetDisplayMode(current), 1);
  EXPECT_TRUE(rec.Input().empty());  // the current mode: no switch

  const i16 small = FindMode(s.app, 640, 480);
  ASSERT_NE(small, 0);
  ASSERT_EQ(s.app.SetDisplayMode(small), 1);
  EXPECT_EQ(s.app.GetDisplayMode(), small);
  int w = 0;
  int h = 0;
  // The logical size is the coordinate space that SDL scales to the real output. Reading it back
  // shows that the chosen mode is reached by scaling the renderer.
  SDL_RenderGetLogicalSize(SdlRendererOf(*s.window), &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  bool displayChanged = false;
  // Other notices may accompany the switch, so the loop asks only whether the wanted one is among
  // them, not where it stands.
  for (const TNotice& n : rec.Input()) displayChanged |= n.id == OSWND_DISPLAYCHANGED;
  EXPECT_TRUE(displayChanged);
  // The game then gives the desktop area the new size; it fills the screen.
  ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 639, 479}, 1), nullptr);
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_SIZE_CHANGED);
  s.app.PumpMessages();
  EXPECT_EQ(s.window->GetAreaRect(), (TWinRect{0, 0, 639, 479}));
  EXPECT_EQ(s.window->GetSurface()->GetWidth(), 640);
}

// Fills the whole back buffer with one pixel value and presents the rects.
void PaintAndPresent(CWin32Window* window, u16 pixel, std::vector<TWinRect> rects) {
  // The drawing context is owned here until it is moved into Present, after which it must not be
  // used. A failed ASSERT leaves just this helper, so the calling test would carry on with its
  // next check.
  std::unique_ptr<CDC> dc = window->GetDC(1);
  ASSERT_NE(dc, nullptr);
  dc->FillRect(dc->GetBounds(), pixel);
  window->Present(std::move(dc), rects.data(), static_cast<i16>(rects.size()));
}

TEST(CWin32App, PresentUploadsOnlyThePresentedRectsInsideThePaintRegion) {
  TSdlDesktop s;
  ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 63, 31}, 1), nullptr);
  ASSERT_EQ(s.Open(), nullptr);
  constexpr u16 red = Pixel555(255, 0, 0);
  constexpr u16 green = Pixel555(0, 255, 0);
  constexpr u16 blue = Pixel555(0, 0, 255);
  const TWinRect area = s.window->GetAreaRect();
  ASSERT_EQ(area.Width(), 64);
  // Reads the whole area again on each call, so it sees the screen as it is at that moment. Pixel
  // (40, 20) is element 20 * 64 + 40 = 1320. The fallback 0xFFFF equals none of the three colours,
  // so a failed read cannot pass a comparison.
  auto at = [&](int x, int y) {
    const std::vector<u16> px = ReadBack555(SdlRendererOf(*s.window), area);
    return px.empty() ? u16{0xFFFF} : px[static_cast<size_t>(y * 64 + x)];
  };
  PaintAndPresent(s.window, red, {TWinRect{0, 0, 63, 31}});
  EXPECT_EQ(at(40, 20), red);

  // The whole back buffer turns green here, but the presented rectangle is 10 x 10. Point (5, 5)
  // lies in it and (20, 20) does not, which separates drawing from showing.
  PaintAndPresent(s.window, green, {TWinRect{0, 0, 9, 9}});
  EXPECT_EQ(at(5, 5), green);
  EXPECT_EQ(at(20, 20), red);  // not presented: the screen keeps the old picture

  // The region covers columns 0 to 31 of the 64, so presenting the full area still updates just
  // the left half. The temporary vector lives until the end of this statement, so its pointer is
  // valid for the call and no longer.
  ASSERT_EQ(s.window->SetPaintRegion(std::vector<TWinRect>{{0, 0, 31, 31}}.data(), 1), nullptr);
  PaintAndPresent(s.window, blue, {TWinRect{0, 0, 63, 31}});
  EXPECT_EQ(at(20, 20), blue);
  EXPECT_EQ(at(40, 20), red);  // outside the paint region

  // A region equal to the whole area is no region.
  ASSERT_EQ(s.window->SetPaintRegion(std::vector<TWinRect>{{0, 0, 63, 31}}.data(), 1), nullptr);
  EXPECT_FALSE(s.window->HasPaintRegion());
  // An empty region paints nothing.
  ASSERT_EQ(s.window->SetPaintRegion(nullptr, 0), nullptr);
  // Clearing the region to zero rectangles is not the same as having no region: the buffer is now
  // green, yet the screen must keep the blue from the earlier present.
  PaintAndPresent(s.window, green, {TWinRect{0, 0, 63, 31}});
  EXPECT_EQ(at(20, 20), blue);

  // The margins around the area are black.
  const std::vector<u16> margin =
      ReadBack555(SdlRendererOf(*s.window), TWinRect{0, 0, 0, 0});
  // The area is centred, so on a screen larger than 64 x 32 the pixel at (0, 0) belongs to the
  // margin. The size is checked before the element is read.
  ASSERT_EQ(margin.size(), 1u);
  EXPECT_EQ(margin[0], 0);
}

TEST(CWin32App, KeyStateFollowsTheVirtualKeyScancodes) {
  i32 codes[4];
  // The return value is the number of codes written, at most the capacity passed in. A key that
  // exists twice on the keyboard gives two codes, left before right for shift, and an unmapped key
  // gives 0.
  ASSERT_EQ(SdlScancodesForVirtualKey(VKEY_SHIFT, codes, 4), 2);
  EXPECT_EQ(codes[0], SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(codes[1], SDL_SCANCODE_RSHIFT);
  ASSERT_EQ(SdlScancodesForVirtualKey(VKEY_RETURN, codes, 4), 2);
  ASSERT_EQ(SdlScancodesForVirtualKey('Q', codes, 4), 1);
  EXPECT_EQ(codes[0], SDL_SCANCODE_Q);
  EXPECT_EQ(SdlScancodesForVirtualKey(0xFF, codes, 4), 0);
  TSdlDesktop s;
  EXPECT_EQ(s.app.IsKeyDown(VKEY_SHIFT), 0);
}

TEST(CWin32App, CaptureMovesTheMouseStateBetweenWindows) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  // The second window is never opened; the mouse state lives in the window objects, so capture can
  // be checked without a second SDL window. The cast relies on the application creating windows of
  // this class.
  auto* other = static_cast<CWin32Window*>(s.app.CreateWindow());
  s.app.SetCapture(s.window);
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_CAPTURED);
  s.app.SetCapture(s.window);  // already its capture: nothing changes
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_CAPTURED);
  s.app.SetCapture(other);
  EXPECT_EQ(other->GetMouseState(), MOUSESTATE_CAPTURED);
  // Losing the capture puts the former holder back to inside, not outside.
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_INSIDE);
  s.app.RemoveWindow(other);
  s.app.SetCapture(nullptr);  // the removed window is not touched
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_INSIDE);
}

TEST(CWin32App, WindowsAreListedNewestFirstAndDeletedWithTheApplication) {
  auto clock = std::make_unique<CClockOverride>(5, 0);
  // The heap and the log are declared outside the inner scope because the application and the
  // probe use them until they are destroyed.
  CDesktopMessageHeap heap(1024, 10);
  std::vector<std::string> log;
  {
    CWin32App app(&heap);
    COSWindow* first = app.CreateWindow();
    COSWindow* second = app.CreateWindow();
    EXPECT_EQ(app.GetFirstWindow(), second);
    EXPECT_EQ(second->GetNextWindow(), first);
    auto* desktop = MakeWindow<CDesktop>(first);
    MakeWindow<CProbeWindow>(desktop, TWinRect{0, 0, 9, 9}, &log, "p");
    EXPECT_EQ(app.GetTime(), 5u);
  }
  // The window's 0xB00 deleted its desktop and the probe with it (ASan would
  // report the leak otherwise); nothing is left queued.
  EXPECT_EQ(heap.GetCount(), 0u);
}

}  // namespace

namespace {

TEST(CWin32App, EverySurfaceTypeReachesTheScreenInItsOwnFormat) {
  // The bytes run blue first while Pixel555 takes red first, hence the reversed indices. Their low
  // three bits are zero, so five bits per channel lose nothing: 31, 24 and 4 give 0x7F04, and one
  // expected value serves the five surface types.
  const u8 colour[3] = {0x20, 0xC0, 0xF8};  // blue, green, red
  const u16 want = Pixel555(colour[2], colour[1], colour[0]);
  for (const TPixelType type : {PIXEL_555, PIXEL_565, PIXEL_24, PIXEL_32, PIXEL_PAL8}) {
    SCOPED_TRACE(static_cast<int>(type));
    TSdlDesktop s;
    ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 15, 7}, 1), nullptr);
    ASSERT_EQ(s.window->SetSurfaceType(type), nullptr);
    ASSERT_EQ(s.window->Open(), nullptr);
    s.Drain();
    if (type == PIXEL_PAL8) {
      CPalette palette;
      // A palette without entries is refused, so this call comes before SetSize.
      EXPECT_EQ(s.window->SetPalette(&palette), ERR_UNKNOWN);
      ASSERT_EQ(palette.SetSize(2), nullptr);
      ASSERT_EQ(palette.SetEntry(0, 0), nullptr);
      // Packs the colour with blue in the lowest byte, giving 0xF8C020. Entry 0 is black and entry
      // 1 is an exact match, so the conversion of the colour below has one right answer, index 1.
      ASSERT_EQ(palette.SetEntry(1, u32{colour[0]} | u32{colour[1]} << 8 | u32{colour[2]} << 16), nullptr);
      CNoticeRecorder rec(&s.heap);
      ASSERT_EQ(s.window->SetPalette(&palette), nullptr);
      ASSERT_FALSE(rec.Input().empty());
      EXPECT_EQ(rec.Input()[0].id, OSWND_PALETTECHANGED);
    }
    std::unique_ptr<CDC> dc = s.window->GetDC(1);
    ASSERT_NE(dc, nullptr);
    u32 pixel = 0;
    dc->ColorToPixel(colour, &pixel);
    dc->FillRect(dc->GetBounds(), pixel);
    const TWinRect all{0, 0, 15, 7};
    s.window->Present(std::move(dc), &all, 1);
    const std::vector<u16> shown = ReadBack555(SdlRendererOf(*s.window), s.window->GetAreaRect());
    ASSERT_EQ(shown.size(), 16u * 8u);
    EXPECT_EQ(shown[0], want);
    // Element 127 is the last pixel, 7 * 16 + 15, so the first and the last corner are both
    // compared.
    EXPECT_EQ(shown[127], want);
  }
}

// Every 16-bit value reaches the screen as SDL's own conversion of that
// value gives it.
TEST(CWin32App, SixteenBitSurfacesShowSdlsConversionOfEveryValue) {
  for (const TPixelType type : {PIXEL_555, PIXEL_565}) {
    SCOPED_TRACE(static_cast<int>(type));
    TSdlDesktop s;
    ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 255, 255}, 1), nullptr);
    ASSERT_EQ(s.window->SetSurfaceType(type), nullptr);
    ASSERT_EQ(s.window->Open(), nullptr);
    s.Drain();
    std::unique_ptr<CDC> dc = s.window->GetDC(1);
    ASSERT_NE(dc, nullptr);
    std::vector<u16> values(256 * 256);
    for (i32 y = 0; y < 256; ++y) {
      for (i32 x = 0; x < 256; ++x) {
        // The top bit of 5-5-5 is set in the lower half: it must not count.
        const u16 v = static_cast<u16>(y << 8 | x);
        // The column is the low byte and the row the high byte, so the 65536 pixels hold each
        // 16-bit value once. Value 0x7530, for example, sits at column 48 of row 117.
        dc->SetPixel(static_cast<i16>(x), static_cast<i16>(y), v);
        values[static_cast<size_t>(y * 256 + x)] = v;
      }
    }
    const TWinRect all{0, 0, 255, 255};
    s.window->Present(std::move(dc), &all, 1);
    std::vector<u32> want(values.size());
    // Row lengths are in bytes: 256 pixels take 512 bytes at 16 bits and 1024 at 32 bits.
    ASSERT_EQ(SDL_ConvertPixels(256, 256, type == PIXEL_555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565,
                                values.data(), 512, SDL_PIXELFORMAT_RGB888, want.data(), 1024),
              0);
    const TWinRect area = s.window->GetAreaRect();
    ASSERT_EQ(area.Width(), 256);
    std::vector<u32> shown(values.size());
    const SDL_Rect rect{area.left, area.top, 256, 256};
    ASSERT_EQ(SDL_RenderReadPixels(SdlRendererOf(*s.window), &rect, SDL_PIXELFORMAT_RGB888, shown.data(), 1024), 0);
    size_t wrong = 0;
    // The mask drops the top byte, which carries no colour in this format. Counting the
    // differences gives one failure message instead of thousands.
    for (size_t i = 0; i < shown.size(); ++i) wrong += (shown[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u) << std::hex << "value 0x7530 shows " << shown[0x7530] << ", SDL gives " << want[0x7530];
  }
}

// The order of the tests decides the corners: (2, 2) answers 1 because the left edge is asked
// first. In a 100 x 50 window the last condition covers columns 96 to 99 and rows 46 to 49. An
// answer of 0 marks no edge.
i32 EdgeCodes(COSWindow*, const TWinPoint* point, void*) {
  if (point->x < 4) return 1;
  if (point->y < 4) return 21;
  if (point->x > 95 && point->y > 45) return 10;
  return 0;
}

TEST(CWin32App, SizingCallbackAnswersTheOsHitTest) {
  TSdlDesktop s;
  s.window->SetFullScreen(0);
  ASSERT_EQ(s.window->SetRect(TWinRect{50, 60, 149, 109}, 0), nullptr);
  s.window->SetSizingCallback(EdgeCodes, nullptr);
  ASSERT_EQ(s.Open(), nullptr);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(SdlWindowOf(*s.window), &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // Columns 50 to 149 and rows 60 to 109 make 100 x 50. A window that is not full screen has no
  // margins, so its area starts at (0, 0) of the SDL window.
  EXPECT_EQ(s.window->GetAreaRect(), (TWinRect{0, 0, 99, 49}));
  EXPECT_EQ(s.window->HitTestAt(2, 20), SDL_HITTEST_RESIZE_LEFT);
  EXPECT_EQ(s.window->HitTestAt(50, 2), SDL_HITTEST_DRAGGABLE);
  EXPECT_EQ(s.window->HitTestAt(98, 48), SDL_HITTEST_RESIZE_BOTTOMRIGHT);
  EXPECT_EQ(s.window->HitTestAt(50, 20), SDL_HITTEST_NORMAL);
  // While another OS window is modal, nothing of this one can be dragged.
  COSWindow* other = s.app.CreateWindow();
  s.app.SetModalWindow(other);
  EXPECT_EQ(s.window->HitTestAt(2, 20), SDL_HITTEST_NORMAL);
  s.app.SetModalWindow(nullptr);
  // Without a callback, the point that meant the left edge above is ordinary again.
  s.window->SetSizingCallback(nullptr, nullptr);
  EXPECT_EQ(s.window->HitTestAt(2, 20), SDL_HITTEST_NORMAL);
}

}  // namespace
