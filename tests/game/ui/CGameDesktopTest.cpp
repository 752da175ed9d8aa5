/*
 * Checks that the picture of a drag is painted at the mouse, follows it and is gone once the drag
 * ends. The fixture puts a desktop in a 200 by 100 headless window and publishes it and the drag
 * manager through their globals. Each round of the test sends a mouse move or ends the drag, calls
 * UpdateHover, looks at the dirty rectangles, then calls Flush and reads pixels back from the kept
 * surface.
 */
#include "game/ui/CGameDesktop.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/CDragManager.h"

namespace {

// A game desktop over the headless OS window, with the drag manager.
struct TGameDesk {
  TGameDesk() : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, 200, 100) {
    osWindow.keepSurface = true;
    desktop.reset(MakeWindow<CGameDesktop>(&osWindow));
    g_Desktop = desktop.get();
    EXPECT_EQ(DragDropInit(heap), nullptr);
  }
  // The body runs before the members are destroyed, so the manager and the global pointer go while
  // the desktop still exists.
  ~TGameDesk() {
    DragDropShutdown();
    g_Desktop = nullptr;
  }
  // One dirty rectangle has to cover the whole of r; several that cover it only together do not
  // count.
  bool Dirty(const TWinRect& r) const {
    const TWinRect* rects = desktop->GetDirtyRects();
    return std::any_of(rects, rects + desktop->GetDirtyCount(), [&](const TWinRect& d) {
      return d.left <= r.left && d.top <= r.top && d.right >= r.right && d.bottom >= r.bottom;
    });
  }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CHeadlessApp app;
  CHeadlessWindow osWindow;
  std::unique_ptr<CGameDesktop> desktop;
};

TEST(CGameDesktop, DragImageFollowsTheMouseAndIsErasedWhenTheDragEnds) {
  TGameDesk desk;
  CBitmap picture;
  ASSERT_EQ(picture.Create(8, 6, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 6; ++y) {
    for (i32 x = 0; x < 8; ++x) picture.SetPixel(x, y, 0x7C00);
  }
  CCursor image;
  image.image = &picture;
  image.hotX = 2;
  image.hotY = 1;
  // The hot spot lands on the mouse: left is 50 - 2 = 48 and top 40 - 1 = 39. Right and bottom are
  // inclusive, so 8 by 6 pixels end at 55 and 44.
  EXPECT_EQ(DragImageRect(image, {50, 40}), (TWinRect{48, 39, 55, 44}));

  auto* record = new CDDObject("Item", 0, 0, 0);
  record->image = &image;
  ASSERT_TRUE(g_DragManager->SetDrag(record, CDragManager::BUTTON_LEFT));
  ASSERT_EQ(CurrentDragImage(), &image);

  desk.osWindow.Notify(UIM_MOUSEMOVE, PackWinPoint({50, 40}), 0, nullptr);
  desk.desktop->UpdateHover(1);
  EXPECT_EQ(desk.desktop->GetDragPos().x, 50);
  EXPECT_EQ(desk.desktop->GetDragPos().y, 40);
  EXPECT_TRUE(desk.Dirty({48, 39, 55, 44}));
  desk.desktop->Flush();
  EXPECT_EQ(desk.osWindow.surface.GetPixel(48, 39), 0x7C00u);
  EXPECT_EQ(desk.osWindow.surface.GetPixel(55, 44), 0x7C00u);
  EXPECT_NE(desk.osWindow.surface.GetPixel(56, 44), 0x7C00u);

  // Moved: both places are repainted; the old one loses the picture.
  desk.osWindow.Notify(UIM_MOUSEMOVE, PackWinPoint({120, 60}), 0, nullptr);
  desk.desktop->UpdateHover(1);
  EXPECT_TRUE(desk.Dirty({48, 39, 55, 44}));
  EXPECT_TRUE(desk.Dirty({118, 59, 125, 64}));
  desk.desktop->Flush();
  EXPECT_NE(desk.osWindow.surface.GetPixel(48, 39), 0x7C00u);
  EXPECT_EQ(desk.osWindow.surface.GetPixel(118, 59), 0x7C00u);

  // A changed picture repaints in place.
  InvalidateDragImage(&image);
  EXPECT_TRUE(desk.Dirty({118, 59, 125, 64}));
  desk.desktop->Flush();

  // The drag ends: the last place is repainted without it.
  g_DragManager->Cancel();
  desk.desktop->UpdateHover(1);
  EXPECT_TRUE(desk.Dirty({118, 59, 125, 64}));
  desk.desktop->Flush();
  EXPECT_NE(desk.osWindow.surface.GetPixel(118, 59), 0x7C00u);
}

}  // namespace
