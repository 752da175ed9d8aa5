#pragma once

#include <cstdint>

#include "zovm/base/CObject.h"
#include "zovm/ui/CMessageHeap.h"

class CCursor;
class COSWindow;

// The OS application: owner of the timed message queue, the mouse capture,
// keyboard focus, cursor and modal OS window, and the application clock. This
// base answers with portable defaults (nothing, 0); the platform application
// overrides them. Only the operations the window system calls are here; the
// message pump and the list of OS windows belong to the platform layer.
class COSApp : public CObject {
  ZV_CLASS(COSApp, CObject)

 public:
  // The queue is not owned.
  explicit COSApp(CMessageHeap* messageHeap) : messageHeap(messageHeap) {}
  COSApp(const COSApp&) = delete;
  COSApp& operator=(const COSApp&) = delete;
  // Drops the queued messages from and to the application.
  ~COSApp() override;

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
  void SetReceiver(std::uintptr_t receiver, TReceiverKind kind) {
    this->receiver = receiver;
    receiverKind = kind;
  }

 protected:
  CMessageHeap* messageHeap{nullptr};
  // Where the application's notices go; none (kind 1) at start, so they reach
  // the queue's filters only.
  std::uintptr_t receiver{0};
  TReceiverKind receiverKind{RECEIVER_UNSET};
};
