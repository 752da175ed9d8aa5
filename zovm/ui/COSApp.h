#pragma once

#include <cstdint>

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"
#include "zovm/ui/CMessageHeap.h"

class CCursor;
class COSWindow;

// The OS application: owner of the timed message queue, the mouse capture,
// keyboard focus, cursor and modal OS window, and the application clock. This
// base answers with portable defaults (nothing, 0); the platform application
// overrides them. It keeps the list of its OS windows (newest first), which
// it owns.
class COSApp : public CObject {
  ZV_CLASS(COSApp, CObject)

 public:
  // The queue is not owned.
  explicit COSApp(CMessageHeap* newMessageHeap) : messageHeap(newMessageHeap) {}
  COSApp(const COSApp&) = delete;
  COSApp& operator=(const COSApp&) = delete;
  // Deletes every OS window of the list, then drops the queued messages from
  // and to the application.
  ~COSApp() override;

  // Runs the OS's pending input and the idle step once; 0 when the
  // application is asked to end. The base runs only the idle step.
  virtual i32 PumpMessages() { return Idle(); }
  // Asks the pump to end.
  virtual void Quit() {}
  // Hands a web address to the system's browser, without any shell between;
  // false when the platform cannot.
  virtual bool OpenUrl(const char* url) { return false; }
  // A new OS window of this application (not yet open), linked at the head of
  // the list; null when the platform makes none.
  virtual COSWindow* CreateWindow() { return nullptr; }
  // Unlinks and deletes the window; the modal window is cleared with it.
  virtual void RemoveWindow(COSWindow* window);
  // The OS window at a screen point, null when none.
  virtual COSWindow* WindowAtPoint(TWinPoint point) { return nullptr; }
  // The mouse position in screen coordinates; answers the OS window under it.
  virtual COSWindow* GetCursorPos(TWinPoint* point) { return nullptr; }
  // The OS cursor's display counter: shown while it is 0 or more.
  virtual void ShowCursor() {}
  virtual void HideCursor() {}
  virtual void SetCursor(CCursor* cursor) {}
  // Non-zero while the key with that virtual-key code is down.
  virtual i32 IsKeyDown(u32 virtualKey) { return 0; }
  virtual COSWindow* GetFocusWindow() { return nullptr; }
  // Display modes are numbered from 1; 0 means none. Failures answer 0.
  virtual i16 GetDisplayMode() { return 0; }
  virtual i32 SetDisplayMode(i16 mode) { return 0; }
  // mode + 1 while a mode with the 0-based index mode exists, else 0.
  virtual i16 NextDisplayMode(i16 mode) { return 0; }
  virtual i32 GetDisplayModeInfo(i16 mode, i16* width, i16* height, i16* pixelType) { return 0; }
  virtual void Beep() {}
  virtual void SetProperty(u32 id, std::uintptr_t value) {}
  virtual void GetProperty(u32 id, std::uintptr_t* value) {}

  // Every OS window gets its idle call (from the head of the list), then at
  // most 100 due timed messages are delivered. Answers 1.
  i32 Idle();
  COSWindow* GetFirstWindow() const { return firstWindow; }
  COSWindow* GetModalWindow() const { return modalWindow; }
  // 1 while the application is the active one.
  i32 IsActive() const { return active; }

  // A notice from the application (sender kind 8) to its receiver. With out
  // given only fills out and answers the time; otherwise sends it and answers
  // the result (the time when there is no queue).
  virtual i32 Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out);
  // Captures the OS mouse for the window; null releases it.
  virtual void SetCapture(COSWindow* window) {}
  // The current cursor object, null when none.
  virtual CCursor* GetCursor() { return nullptr; }
  // The OS window that blocks the mouse input of the others; null: none.
  virtual void SetModalWindow(COSWindow* window) {}
  // Gives the window the OS input focus.
  virtual void SetFocusWindow(COSWindow* window) {}
  // Application time in milliseconds, wrapping at 32 bits.
  virtual u32 GetTime() { return 0; }

  CMessageHeap* GetMessageHeap() const { return messageHeap; }
  void SetReceiver(std::uintptr_t newReceiver, TReceiverKind kind) {
    this->receiver = newReceiver;
    receiverKind = kind;
  }

 protected:
  // Takes ownership of a new window and links it at the head of the list.
  void LinkWindow(COSWindow* window);
  // Deletes the windows of the list, head first.
  void DeleteWindows();
  // Calls visit for every window of the list, from the head. The handlers it
  // runs may remove any window, their own included: the walk goes on with the
  // window after the removed one. Windows made meanwhile are linked at the
  // head and wait for the next walk.
  template <class TVisit>
  void ForEachWindow(TVisit visit);

  CMessageHeap* messageHeap{nullptr};
  COSWindow* firstWindow{nullptr};
  COSWindow* modalWindow{nullptr};
  i32 active{1};
  // Where the application's notices go; none (kind 1) at start, so they reach
  // the queue's filters only.
  std::uintptr_t receiver{0};
  TReceiverKind receiverKind{RECEIVER_UNSET};

 private:
  // The window each running walk visits next; RemoveWindow moves the walks
  // past the window it removes. Walks nest when a handler starts one.
  struct TWalk {
    COSWindow* next;
    TWalk* outer;
  };
  COSWindow* NextOf(const COSWindow* window) const;

  TWalk* walks{nullptr};
};

template <class TVisit>
void COSApp::ForEachWindow(TVisit visit) {
  TWalk walk{firstWindow, walks};
  walks = &walk;
  while (COSWindow* window = walk.next) {
    walk.next = NextOf(window);
    visit(window);
  }
  walks = walk.outer;
}
