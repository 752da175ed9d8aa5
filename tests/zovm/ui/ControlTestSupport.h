#pragma once

// Shared pieces of the control tests: an owner window that records the
// notices its controls send, strips of frames made in memory and a headless
// desktop that delivers posted notices on a fake clock.

#include <memory>
#include <ostream>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CUIControl.h"

// One notice as its receiver saw it.
struct TNote {
  u32 id = 0;
  std::intptr_t param1 = 0;
  std::intptr_t param2 = 0;
  bool operator==(const TNote&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TNote& n) {
  return out << "{0x" << std::hex << n.id << std::dec << ", " << n.param1 << ", " << n.param2 << "}";
}
using TNotes = std::vector<TNote>;

// A plain window that keeps every message it receives (ids as they arrive,
// so passed-up messages keep their added bits). Key and mouse events passed
// up from controls are kept too.
class COwnerWindow : public CWindow {
 public:
  COwnerWindow(CWindow* newParent, TWinRect newRect) : CWindow(newParent, &newRect, WS_VISIBLE) {}
  i32 OnMessage(TMessage* msg) override {
    notes.push_back(TNote{msg->id, static_cast<std::intptr_t>(msg->param1), static_cast<std::intptr_t>(msg->param2)});
    return 0;
  }
  void OnMouse(u32 event, const TWinPoint* point) override { mouse.push_back(event); }
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override { keys.push_back(event); }
  u32 GetId() const override { return id; }

  // The recorded notices with one of the ids, in order.
  TNotes Only(std::initializer_list<u32> ids) const {
    TNotes out;
    for (const TNote& n : notes) {
      for (u32 id2 : ids) {
        if (n.id == id2) out.push_back(n);
      }
    }
    return out;
  }

  TNotes notes;
  std::vector<u32> mouse;
  std::vector<u32> keys;
  u32 id = 0;
};

// A 5-5-5 strip: columns x rows frames of frameWidth x frameHeight. Frame
// (c, r) is filled with FramePixel(c, r); its top-left pixel is magenta
// (see-through by convention) when keyCorner is set.
inline u16 FramePixel(i32 column, i32 row) { return static_cast<u16>(0x0400 * (column + 1) + 0x0008 * (row + 1)); }
inline constexpr u16 MAGENTA_555 = Pixel555(255, 0, 255);

inline std::unique_ptr<CBitmap> MakeStrip(i16 columns, i16 rows, i16 frameWidth, i16 frameHeight,
                                          bool keyCorner = true) {
  auto bmp = std::make_unique<CBitmap>();
  if (bmp->Create(static_cast<i16>(columns * frameWidth), static_cast<i16>(rows * frameHeight), PIXEL_555, nullptr,
                  ROW_TOP_DOWN, 0)) {
    return nullptr;
  }
  for (i32 y = 0; y < bmp->GetHeight(); ++y) {
    for (i32 x = 0; x < bmp->GetWidth(); ++x) {
      const bool corner = keyCorner && x % frameWidth == 0 && y % frameHeight == 0;
      bmp->SetPixel(x, y, corner ? MAGENTA_555 : FramePixel(x / frameWidth, y / frameHeight));
    }
  }
  return bmp;
}

// A 200 x 100 headless desktop with an owner window over all of it. Posted
// notices arrive at Idle(), on the fake clock.
struct TControlScene : THeadlessDesktop {
  TControlScene() : THeadlessDesktop(200, 100) {
    owner = MakeWindow<COwnerWindow>(desktop, TWinRect{0, 0, 199, 99});
    Idle();
  }
  // The OS window's idle tick (hover, paint) and the due messages.
  void Idle() {
    osWindow.Idle();
    heap.DispatchDue(clock.Ticks(), 100);
    osWindow.Idle();
  }
  // A mouse event, then the idle step that delivers what it posted.
  void Mouse(u32 id, i16 x, i16 y) {
    THeadlessDesktop::Mouse(id, x, y);
    Idle();
  }
  void Advance(u32 ms) {
    clock.Advance(ms);
    Idle();
  }
  // The desktop's pixel after a full repaint.
  u32 PixelAt(i16 x, i16 y) { return osWindow.surface.GetPixel(x, y); }
  void Repaint() {
    desktop->InvalidateRect(TWinRect{0, 0, 199, 99}, nullptr, 0);
    Idle();
  }

  COwnerWindow* owner = nullptr;
};
