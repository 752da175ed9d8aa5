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

// Property a desktop asks before it repaints on an OS repaint request while
// the OS window keeps a surface with pixels: non-zero means "repaint anyway".
inline constexpr u32 OSWND_PROP_REPAINT_SURFACE = 0x2000c;

// One top-level OS window on which a CDesktop sits. It sends its input and
// window events as notices (sender kind 9) through the application's queue to
// its receiver, keeps the drawing surface the desktop paints into and
// presents painted rectangles. Only the operations the window system calls are
// declared here; the platform window implements them.
class COSWindow : public CObject {
  ZV_CLASS(COSWindow, CObject)

 public:
  // The application is not owned.
  explicit COSWindow(COSApp* app) : app(app) {}
  COSWindow(const COSWindow&) = delete;
  COSWindow& operator=(const COSWindow&) = delete;
  ~COSWindow() override = default;

  // A notice from this window (sender kind 9) to its receiver; with out given
  // only fills out and answers the time, otherwise sends it through the
  // application's queue and answers the result (0 without a queue).
  virtual i32 Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out);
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
  // The window's cursor object, null when none.
  virtual CCursor* GetCursor() { return nullptr; }
  virtual void SetCursor(CCursor* cursor) {}
  // Leaves *value alone for properties it does not know.
  [[nodiscard]] virtual TErrorId GetProperty(u32 id, std::uintptr_t* value) { return nullptr; }

  COSApp* GetApp() const { return app; }
  std::uintptr_t GetReceiver() const { return receiver; }
  TReceiverKind GetReceiverKind() const { return receiverKind; }
  void SetReceiver(std::uintptr_t receiver, TReceiverKind kind) {
    this->receiver = receiver;
    receiverKind = kind;
  }

 protected:
  COSApp* app{nullptr};
  // Where the window's notices go: its desktop (kind 16), set by the desktop.
  std::uintptr_t receiver{0};
  TReceiverKind receiverKind{RECEIVER_NONE};
};
