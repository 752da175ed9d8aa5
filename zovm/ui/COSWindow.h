#pragma once

#include <cstdint>
#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"
#include "zovm/ui/CMessageHeap.h"

class CBitmap;
class CCursor;
class CDC;
class COSApp;
class COSWindow;
class CPalette;

// Property a desktop asks before it repaints on an OS repaint request while
// the OS window keeps a surface with pixels: non-zero means "repaint anyway".
inline constexpr u32 OSWND_PROP_REPAINT_SURFACE = 0x2000c;

// Asked with a point in desktop-area coordinates: the sizing code there (1
// left, 2 right, 4 top, 5 top-left, 6 top-right, 8 bottom, 9 bottom-left, 10
// bottom-right edge, 21 move), anything else for none.
using TSizingCallback = i32 (*)(COSWindow* window, const TWinPoint* point, void* context);

// One top-level OS window on which a CDesktop sits. It sends its input and
// window events as notices (sender kind 9) through the application's queue to
// its receiver, keeps the drawing surface the desktop paints into and
// presents painted rectangles. The platform window implements the
// operations; the defaults here do nothing (or answer "Not implemented yet").
class COSWindow : public CObject {
  ZV_CLASS(COSWindow, CObject)

 public:
  // The application is not owned.
  explicit COSWindow(COSApp* newApp) : app(newApp) {}
  COSWindow(const COSWindow&) = delete;
  COSWindow& operator=(const COSWindow&) = delete;
  ~COSWindow() override = default;

  // A notice from this window (sender kind 9) to its receiver; with out given
  // only fills out and answers the time, otherwise sends it through the
  // application's queue and answers the result (0 without a queue).
  virtual i32 Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out);
  // Once per idle step of the application: the idle tick (notice 0).
  virtual void Idle() { Notify(0, 0, 0, nullptr); }
  // -1: the current display mode's pixel type; 0: no surface; else the back
  // buffer in that type, sized to the desktop area.
  [[nodiscard]] virtual TErrorId SetSurfaceType(i16 pixelType) { return ERR_NOTIMPLEMENTED; }
  // Makes and shows the OS window.
  [[nodiscard]] virtual TErrorId Open() { return nullptr; }
  // Destroys the OS window and the surface; the object stays.
  virtual void Close() {}
  // Between screen coordinates and desktop-area coordinates.
  virtual void ScreenToClient(TWinPoint* point) {}
  virtual void ClientToScreen(TWinPoint* point) {}
  [[nodiscard]] virtual TErrorId GetTitle(char* buffer, u32 size) { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] virtual TErrorId SetTitle(const char* title) { return nullptr; }
  // With client: the desktop area (client coordinates); else the window's
  // rectangle on the screen.
  [[nodiscard]] virtual TErrorId SetRect(const TWinRect& rect, i32 client) { return ERR_NOTIMPLEMENTED; }
  virtual void PlaceAfter(COSWindow* window) {}
  virtual void SetContentSize(i16 width, i16 height) {}
  virtual void SetScrollPos(i16 x, i16 y) {}
  // "Unknown error" when the palette has no colours.
  [[nodiscard]] virtual TErrorId SetPalette(CPalette* palette) { return nullptr; }
  [[nodiscard]] virtual TErrorId GetPalette(CPalette* palette) { return ERR_NOTIMPLEMENTED; }
  // Non-zero when the application finds this window under the mouse.
  virtual i32 IsMouseOver();
  virtual void ShowCursor() {}
  virtual void HideCursor() {}
  [[nodiscard]] virtual TErrorId SetProperty(u32 id, std::uintptr_t value) { return nullptr; }
  // With client: the desktop area's size placed at (0, 0); else the window's
  // rectangle on the screen.
  virtual void GetRect(TWinRect* out, i32 client) = 0;
  // A drawing surface over the window's back buffer (surface set) or its
  // screen; null when there is none. Hand it back through Present.
  virtual std::unique_ptr<CDC> GetDC(i32 surface) = 0;
  // Releases the surface and shows the given rectangles (OS-window
  // coordinates) on the screen.
  virtual void Present(std::unique_ptr<CDC> dc, const TWinRect* rects, i16 count) = 0;
  // The part of the window the engine paints (OS-window coordinates).
  [[nodiscard]] virtual TErrorId SetPaintRegion(const TWinRect* rects, i16 count) = 0;
  // The back buffer, or null.
  virtual CBitmap* GetSurface() { return nullptr; }
  // Shows only that part of the back buffer (OS-window coordinates), scaled
  // into the window as a display mode of its size would show (letterboxed,
  // no mode switch); null shows the whole buffer again.
  virtual void SetShownArea(const TWinRect* area) { (void)area; }
  // The window's cursor object, null when none.
  virtual CCursor* GetCursor() { return nullptr; }
  virtual void SetCursor(CCursor* cursor) {}
  // Leaves *value alone for properties it does not know.
  [[nodiscard]] virtual TErrorId GetProperty(u32 id, std::uintptr_t* value) { return nullptr; }

  COSApp* GetApp() const { return app; }
  COSWindow* GetNextWindow() const { return nextWindow; }
  void SetNextWindow(COSWindow* window) { nextWindow = window; }
  // 1 (the start value): the window covers the screen and the desktop area is
  // centred in it.
  i32 IsFullScreen() const { return fullScreen; }
  void SetFullScreen(i32 on) { fullScreen = on; }
  // The dialog that lives in the window answers where its edges are.
  void SetSizingCallback(TSizingCallback callback, void* context) {
    sizingCallback = callback;
    sizingContext = context;
  }
  // Limits of the desktop area's size that the user may drag to.
  void SetSizeLimits(i16 newMinWidth, i16 newMinHeight, i16 newMaxWidth, i16 newMaxHeight) {
    this->minWidth = newMinWidth;
    this->minHeight = newMinHeight;
    this->maxWidth = newMaxWidth;
    this->maxHeight = newMaxHeight;
  }
  std::uintptr_t GetReceiver() const { return receiver; }
  TReceiverKind GetReceiverKind() const { return receiverKind; }
  void SetReceiver(std::uintptr_t newReceiver, TReceiverKind kind) {
    this->receiver = newReceiver;
    receiverKind = kind;
  }

 protected:
  COSApp* app{nullptr};
  COSWindow* nextWindow{nullptr};
  i32 fullScreen{1};
  TSizingCallback sizingCallback{nullptr};
  void* sizingContext{nullptr};
  i16 minWidth{0};
  i16 minHeight{0};
  i16 maxWidth{32000};
  i16 maxHeight{32000};
  // Where the window's notices go: its desktop (kind 16), set by the desktop.
  std::uintptr_t receiver{0};
  TReceiverKind receiverKind{RECEIVER_NONE};
};
