#pragma once

#include "zovm/ui/CWindow.h"

class COSApp;
class COSWindow;
class CMessageHeap;

// Desktop style bits (on the desktop's own style).
inline constexpr u32 DS_TRIMDIRTY = 0x100;       // trim new dirty rects by opaque windows above
inline constexpr u32 DS_OUTLINE = 0x200;         // outline every repainted area (debugging aid)
inline constexpr u32 DS_SUSPENDED = 0x400;       // Flush does nothing
inline constexpr u32 DS_NOPRESENT = 0x800;       // painted rects are not presented
inline constexpr u32 DS_LEFTDOWN = 0x1000;       // the left button went down on the hover window
inline constexpr u32 DS_RIGHTDOWN = 0x2000;      // the right button went down on the hover window
inline constexpr u32 DS_FIXEDSIZE = 0x4000;      // an OS window resize does not resize the desktop

// Mouse event ids (param1: the point in OS-window client coordinates).
inline constexpr u32 UIM_MOUSEMOVE = 0x101;
inline constexpr u32 UIM_LBUTTONDOWN = 0x111;
inline constexpr u32 UIM_LBUTTONUP = 0x112;
inline constexpr u32 UIM_LBUTTONDBLCLK = 0x113;
inline constexpr u32 UIM_RBUTTONDOWN = 0x121;
inline constexpr u32 UIM_RBUTTONUP = 0x122;
inline constexpr u32 UIM_RBUTTONDBLCLK = 0x123;
inline constexpr u32 UIM_MBUTTONDOWN = 0x131;
inline constexpr u32 UIM_MBUTTONUP = 0x132;
// Key event ids (param1: virtual key << 16 | character; param2: modifiers).
inline constexpr u32 UIM_KEYDOWN = 0x201;
inline constexpr u32 UIM_KEYUP = 0x202;
inline constexpr u32 UIM_CHAR = 0x203;
inline constexpr u32 UIM_SETFOCUS = 0x204;
inline constexpr u32 UIM_KILLFOCUS = 0x205;
inline constexpr u32 UIM_MOUSEWHEEL = 0x1200;
// Notices of the desktop about itself and to its top-level windows.
inline constexpr u32 UIM_FOCUS_DESTROYED = 0x2897122;
inline constexpr u32 UIM_DESKTOP_RESIZED = 0x2897123;
inline constexpr u32 UIM_VISIBILITY_CHANGED = 0x2d98e92;

// Room of the dirty list and of the paint region the desktop builds.
inline constexpr i16 DESKTOP_DIRTY_RECTS = 50;

// The root of a window tree and its bridge to one OS window: turns the OS
// window's notices into calls on the windows (mouse to the window under the
// mouse or the capture, keys to the focus), tracks hover, capture, focus and
// the modal window, collects dirty rectangles and repaints them into the OS
// window's surface. Its desktop field points to itself. Every operation
// tolerates a missing OS window. Main thread only.
class CDesktop : public CWindow {
  ZV_CLASS(CDesktop, CWindow)

 public:
  // Becomes the OS window's receiver; a null OS window gives an empty desktop
  // that paints nothing.
  explicit CDesktop(COSWindow* osWindow);
  // Deletes the children, detaches from the OS window and drops the desktop's
  // queued messages.
  ~CDesktop() override;

  // Keys go only to the modal window and its direct children; the mouse only
  // inside it. Null ends the modal state.
  virtual void SetModal(CWindow* window);
  virtual CWindow* GetCapture() { return capture; }
  virtual void SetCapture(CWindow* window);
  // Re-evaluates the window under the mouse (when dirty or forced).
  virtual void UpdateHover(i32 force);
  virtual CWindow* GetFocus() { return focus; }
  virtual void SetFocus(CWindow* window);
  // Adds an area, on behalf of window (null: the desktop's own), to the dirty
  // list (at most 50 rects; overlapping areas merge when that saves area).
  virtual void InvalidateRect(const TWinRect& rect, CWindow* window, i32 includeSelf);
  // Rebuilds the OS window's paint region (when dirty or forced).
  virtual void UpdateVisibility(i32 force);
  // Repaints the dirty rects into the OS window's surface and presents them.
  virtual void Flush();
  // Paints rect from the deepest window that covers more than half of it.
  virtual void PaintRect(CDC* dc, const TWinRect& rect, CWindow* window);
  // Paints rect from window (or its nearest opaque ancestor) upwards.
  virtual void PaintArea(CDC* dc, const TWinRect& rect, CWindow* window);
  // Every COLORAWARE window gets COLORUPDATE.
  virtual void MarkColorUpdate();
  // Drops every reference to the window; answers 1.
  virtual i32 OnWindowDestroyed(CWindow* window);

  void Paint(CDC* dc, const TWinRect& clip) override;
  CWindow* GetCursorAt(TWinPoint point, CCursor** cursor) override;
  i32 OnMessage(TMessage* msg) override;

  COSWindow* GetOSWindow() const { return osWindow; }
  COSApp* GetOSApp() const { return osApp; }
  // The queue that posts and sends reach: OS window -> application -> queue.
  CMessageHeap* GetMessageHeap() const;
  // The application's queue even after the OS window is gone, for cancelling.
  CMessageHeap* GetCancelHeap() const;
  CWindow* GetHover() const { return hover; }
  CWindow* GetModal() const { return modal; }
  CWindow* GetSavedFocus() const { return savedFocus; }
  const TWinRect* GetDirtyRects() const { return dirtyRects; }
  i16 GetDirtyCount() const { return dirtyCount; }
  i32 GetFlushSerial() const { return flushSerial; }
  i32 GetVisibilitySerial() const { return visibilitySerial; }
  TWinPoint GetMousePos() const { return mousePos; }
  TWinPoint GetScrollOrigin() const { return scrollOrigin; }
  bool IsHoverDirty() const { return hoverDirty; }
  bool IsVisibilityDirty() const { return visibilityDirty; }
  void MarkHoverDirty() { hoverDirty = true; }
  void MarkVisibilityDirty() { visibilityDirty = true; }
  void MarkDirty() { hoverDirty = visibilityDirty = true; }

 private:
  void DispatchMouse(TMessage* msg);
  void OnResized();
  // Whether the modal state lets the focus window have keys and the wheel.
  bool FocusTakesKeys() const;
  CWindow* FindHoverWindow(TWinPoint point, CCursor** cursor);
  void SetHover(CWindow* window, TWinPoint point);
  void TrimDirtyRect(TWinRect* dirty, CWindow* window, i32 includeSelf);
  void AddDirtyRect(TWinRect dirty);

  COSWindow* osWindow{nullptr};
  COSApp* osApp{nullptr};
  TWinRect dirtyRects[DESKTOP_DIRTY_RECTS];
  i16 dirtyCount{0};
  TWinRect flushRects[DESKTOP_DIRTY_RECTS];
  i16 flushCount{0};
  i32 flushSerial{-1};
  CWindow* hover{nullptr};
  CWindow* capture{nullptr};
  CWindow* focus{nullptr};
  CWindow* savedFocus{nullptr};
  CWindow* modal{nullptr};
  i32 visibilitySerial{-1};
  bool hoverDirty{true};
  bool visibilityDirty{true};
  u32 backgroundPixel{0};
  TWinPoint mousePos{-1, -1};
  bool mouseInside{false};
  TWinPoint scrollOrigin{0, 0};
  u32 outlineColour{0};  // alternates 0 / 255 between outlines
};

// The main desktop, over the game's window; set at start-up, cleared when it
// goes (its destructor clears it).
extern CDesktop* g_Desktop;
