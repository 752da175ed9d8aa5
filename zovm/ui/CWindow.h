#pragma once

#include <cstdint>
#include <utility>

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"
#include "zovm/ui/CMessageHeap.h"

class CCursor;
class CDC;
class CDesktop;
class CDragSource;
class CDropTarget;

// Style bits every window has; higher bits belong to subclasses.
inline constexpr u32 WS_TRANSPARENT = 0x1;   // does not paint its whole rect
inline constexpr u32 WS_VISIBLE = 0x2;       // painted, hit-tested, visible
inline constexpr u32 WS_SETCURSOR = 0x4;     // its cursor applies over it and its children
inline constexpr u32 WS_FORCECURSOR = 0x8;   // its cursor applies where no child lies under the mouse
inline constexpr u32 WS_COLORUPDATE = 0x10;  // cached pixel values must be recomputed
inline constexpr u32 WS_COLORAWARE = 0x20;   // wants WS_COLORUPDATE after a colour change
inline constexpr u32 WS_NOPAINT = 0x40;      // its area is cut out of the OS window's paint region

// Notices of OnMouse (besides the mouse event ids of the desktop).
inline constexpr u32 MOUSE_ENTER = 1;
inline constexpr u32 MOUSE_LEAVE = 2;
inline constexpr u32 MOUSE_CAPTURE_LOST = 3;

// A point packed into a message parameter: x in the low, y in the high half.
inline std::uintptr_t PackWinPoint(TWinPoint p) {
  return static_cast<std::uintptr_t>(static_cast<u16>(p.x)) |
         static_cast<std::uintptr_t>(static_cast<u16>(p.y)) << 16;
}
inline TWinPoint UnpackWinPoint(std::uintptr_t param) {
  return TWinPoint{static_cast<i16>(param & 0xFFFF), static_cast<i16>((param >> 16) & 0xFFFF)};
}

// A node of the engine's own window tree; the desktop is its root. Rectangles
// are in desktop coordinates with inclusive edges, so moving a window moves
// its children explicitly. Children are owned by their parent: the parent's
// destructor deletes them. The sibling list runs from the topmost child
// (firstChild, painted last, hit-tested first) to the bottom one (lastChild).
// Main thread only.
class CWindow : public virtual CObject {
  ZV_CLASS(CWindow, CObject)

 public:
  // Links the window as the parent's topmost child (a null parent leaves it
  // unlinked); a null rect gives the empty rect (1, 1, 0, 0).
  CWindow(CWindow* parent, const TWinRect* rect, u32 style);
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;
  // Deletes the children (topmost first), unlinks itself, drops every queued
  // message to or from it and lets the desktop forget it.
  ~CWindow() override;

  virtual void GetRect(TWinRect* out) const { *out = rect; }
  // Moves or resizes; invalidates the uncovered and the new area on request.
  virtual void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren);
  virtual u32 GetStyle() const { return style; }
  virtual void SetStyle(u32 style, i32 redraw);
  // Moves the window under another parent as its topmost child.
  virtual void SetParent(CWindow* parent, i32 invalidate);
  // Sets the desktop here and in every descendant; the old desktop first
  // forgets the window.
  virtual void SetDesktop(CDesktop* desktop);
  virtual u32 GetId() const { return 0; }
  // The first direct child, top to bottom, with that id; null.
  virtual CWindow* FindChild(u32 id);
  virtual void Paint(CDC* dc, const TWinRect& clip) {}
  // Drawn after the children.
  virtual void PaintOver(CDC* dc, const TWinRect& clip) {}
  // The visible children, bottom to top, each with the DC clipped to it.
  virtual void PaintChildren(CDC* dc, const TWinRect& clip);
  // Asks the desktop to repaint rect (null: the whole window).
  virtual void Invalidate(const TWinRect* rect, i32 includeSelf);
  // Visible and the point inside rect, edges included.
  virtual i32 HitTest(TWinPoint point);
  // The topmost direct child that accepts the point; null.
  virtual CWindow* ChildFromPoint(TWinPoint point);
  // The deepest window under the point; null when this one does not accept it.
  virtual CWindow* WindowFromPoint(TWinPoint point);
  // True when no visible sibling above this window or an ancestor's overlaps
  // it and every ancestor is visible and contains it (whole rects only).
  virtual i32 IsFullyVisible(const TWinRect* clip);
  // The part of the window (clipped by clip) not covered by opaque windows
  // above, as disjoint bands. *count is the output's capacity on entry.
  // "BUFFERTOOSMALL" when the pieces do not fit.
  [[nodiscard]] virtual TErrorId GetVisibleRegion(TWinRect* out, i16* count, const TWinRect* clip);
  // The opaque part of the window; the base answers its rect. *count is the
  // capacity on entry (callers pass 16).
  [[nodiscard]] virtual TErrorId GetOpaqueRegion(TWinRect* out, i16* count);
  // The deepest window under the point. *cursor takes the cursor of windows on
  // the path with WS_SETCURSOR, and of the result with WS_FORCECURSOR; it keeps
  // its value where none sets it.
  virtual CWindow* GetCursorAt(TWinPoint point, CCursor** cursor);
  // 0: not handled.
  virtual i32 OnMessage(TMessage* msg) { return 0; }
  // key is param1 >> 16 and code its low 16 bits, so (key << 16) | code gives
  // param1 back whole (the composition-start notice carries a pointer).
  virtual void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {}
  virtual void OnMouse(u32 event, const TWinPoint* point) {}
  // Drag and drop: the base asks the children under the point.
  virtual CDragSource* GetDragSource(TWinPoint point);
  virtual CDropTarget* GetDropTarget(TWinPoint point);

  i32 HasStyle(u32 bits) const { return (GetStyle() & bits) == bits; }
  void ModifyStyle(u32 set, u32 clear, i32 redraw) { SetStyle((GetStyle() & ~clear) | set, redraw); }
  i32 IsChild(const CWindow* window) const { return window && window->parent == this; }
  // Links the window as the topmost child (unlinking it from another parent).
  void AddChild(CWindow* window, i32 invalidate);
  // 0 when window is not a direct child. Its desktop stays as it was.
  i32 RemoveChild(CWindow* window, i32 invalidate);
  i32 BringChildToFront(CWindow* window, i32 invalidate);
  i32 SendChildToBack(CWindow* window, i32 invalidate);

  // A timed message from this window to receiver, due after delay ms on the
  // application clock. Nothing is queued (success) when no queue is reachable.
  [[nodiscard]] TErrorId PostMessage(CWindow* receiver, u32 id, std::uintptr_t param1,
                                     std::uintptr_t param2, u32 delay);
  // Delivers at once through the filters; 0 when no queue is reachable. The
  // delay only sets the due time the handler sees.
  i32 SendMessage(CWindow* receiver, u32 id, std::uintptr_t param1, std::uintptr_t param2,
                  u32 delay);

  CDesktop* GetDesktop() const { return desktop; }
  CWindow* GetParent() const { return parent; }
  CWindow* GetFirstChild() const { return firstChild; }
  CWindow* GetLastChild() const { return lastChild; }
  CWindow* GetNextSibling() const { return nextSibling; }
  CWindow* GetPrevSibling() const { return prevSibling; }
  CCursor* GetCursor() const { return cursor; }
  void SetCursor(CCursor* newCursor) { this->cursor = newCursor; }

 protected:
  // The desktop's own constructor: no parent, no desktop, style 0x32.
  CWindow();

  // Marks the desktop's hover state and visible regions dirty.
  void MarkTreeChanged();

  CDesktop* desktop{nullptr};
  CWindow* parent{nullptr};
  TWinRect rect{};
  CWindow* nextSibling{nullptr};
  CWindow* prevSibling{nullptr};
  CWindow* firstChild{nullptr};
  CWindow* lastChild{nullptr};
  u32 style{0};
  CCursor* cursor{nullptr};  // not owned; null: none

 private:
  void LinkFirst(CWindow* child);
  void LinkLast(CWindow* child);
  void Unlink(CWindow* child);

  friend class CDesktop;
};

// Windows are made here and owned by their parent from then on (a window
// without a parent by whoever made it).
template <class T, class... Args>
T* MakeWindow(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

// The address a message holds for a window.
inline std::uintptr_t WindowAddress(const CWindow* window) { return MessageAddress(window); }

// A message from one window to another, not yet timed or numbered.
inline TMessage WindowMessage(const CWindow* sender, const CWindow* receiver, u32 id, std::uintptr_t param1,
                              std::uintptr_t param2) {
  TMessage msg;
  msg.receiverKind = RECEIVER_WINDOW;
  msg.receiver = WindowAddress(receiver);
  msg.senderKind = RECEIVER_WINDOW;
  msg.sender = WindowAddress(sender);
  msg.id = id;
  msg.param1 = param1;
  msg.param2 = param2;
  return msg;
}
