#pragma once

// Headless doubles of the OS application and OS window, and a window that
// records what it receives, for the window-system tests.

#include <memory>
#include <string>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/os/Clock.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWindow.h"
#include "tests/zovm/ui/WinRectPrint.h"

// Application time comes from the engine clock, which the tests set through a
// CClockOverride.
class CHeadlessApp : public COSApp {
 public:
  using COSApp::COSApp;
  using COSApp::ForEachWindow;
  using COSApp::LinkWindow;
  u32 GetTime() override { return OsClockTicks(); }
  void SetCapture(COSWindow* window) override {
    captureWindow = window;
    ++captureCalls;
  }
  CCursor* GetCursor() override { return cursor; }
  void SetModalWindow(COSWindow* window) override { modalWindow = window; }
  void SetFocusWindow(COSWindow* window) override { focusWindow = window; }
  i32 IsKeyDown(u32 virtualKey) override { return virtualKey < 256 && keysDown[virtualKey]; }
  bool OpenUrl(const char* url) override {
    openedUrls.emplace_back(url ? url : "");
    return true;
  }

  std::vector<std::string> openedUrls;
  COSWindow* captureWindow = nullptr;
  int captureCalls = 0;
  COSWindow* modalWindow = nullptr;
  COSWindow* focusWindow = nullptr;
  CCursor* cursor = nullptr;
  bool keysDown[256] = {};  // by virtual key, for IsKeyDown
};

// A window with a 5-5-5 back buffer of the given client size. Presented
// rectangles and the paint region are recorded.
class CHeadlessWindow : public COSWindow {
 public:
  CHeadlessWindow(COSApp* newApp, i16 newWidth, i16 newHeight) : COSWindow(newApp) { Resize(newWidth, newHeight); }

  void Resize(i16 newWidth, i16 newHeight) {
    this->width = newWidth;
    this->height = newHeight;
    TErrorId err = surface.Create(newWidth, newHeight, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    (void)err;
  }
  void GetRect(TWinRect* out, i32 client) override {
    *out = TWinRect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
    (void)client;
  }
  std::unique_ptr<CDC> GetDC(i32) override {
    ++dcCount;
    return std::make_unique<CMemoryDC>(&surface);
  }
  void Present(std::unique_ptr<CDC> dc, const TWinRect* rects, i16 count) override {
    dc.reset();
    presented.assign(rects, rects + count);
    ++presentCount;
  }
  TErrorId SetPaintRegion(const TWinRect* rects, i16 count) override {
    paintRegion.assign(rects, rects + count);
    return nullptr;
  }
  // Only with keepSurface does the desktop see a back buffer of its own.
  CBitmap* GetSurface() override { return keepSurface ? &surface : nullptr; }
  CCursor* GetCursor() override { return cursor; }
  void SetCursor(CCursor* c) override { cursor = c; }

  CBitmap surface;
  i16 width = 0;
  i16 height = 0;
  bool keepSurface = false;
  int dcCount = 0;
  int presentCount = 0;
  std::vector<TWinRect> presented;
  std::vector<TWinRect> paintRegion;
  CCursor* cursor = nullptr;
};

// The queue, the application and one OS window with its desktop.
struct THeadlessDesktop {
  explicit THeadlessDesktop(i16 width = 200, i16 height = 100)
      : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, width, height) {
    desktop = MakeWindow<CDesktop>(&osWindow);
  }
  ~THeadlessDesktop() { delete desktop; }

  // An OS-window notice, sent through the queue as the OS window does.
  i32 Notify(u32 id, std::uintptr_t param1 = 0, std::uintptr_t param2 = 0) {
    return osWindow.Notify(id, param1, param2, nullptr);
  }
  i32 Mouse(u32 id, i16 x, i16 y) { return Notify(id, PackWinPoint(TWinPoint{x, y})); }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CHeadlessApp app;
  CHeadlessWindow osWindow;
  CDesktop* desktop = nullptr;
};

// Records the events it receives as text lines into a shared log; paints its
// rect with its own pixel value.
class CProbeWindow : public CWindow {
 public:
  CProbeWindow(CWindow* newParent, TWinRect newRect, std::vector<std::string>* newLog, const char* newName,
               u32 newStyle = WS_VISIBLE, u32 newPixel = 0)
      : CWindow(newParent, &newRect, newStyle), log(newLog), name(newName), pixel(newPixel) {}

  void Paint(CDC* dc, const TWinRect& clip) override { dc->FillRect(clip, pixel); }
  i32 OnMessage(TMessage* msg) override {
    Record("msg " + std::to_string(msg->id));
    return answer;
  }
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override {
    Record("key " + std::to_string(event) + " " + std::to_string(key) + " " + std::to_string(code));
  }
  void OnMouse(u32 event, const TWinPoint* point) override {
    Record("mouse " + std::to_string(event) + " " + std::to_string(point->x) + "," + std::to_string(point->y));
  }
  u32 GetId() const override { return id; }

  void Record(const std::string& what) {
    if (log) log->push_back(name + " " + what);
  }

  std::vector<std::string>* log;
  std::string name;
  u32 pixel;
  u32 id = 0;
  i32 answer = 0;
};
