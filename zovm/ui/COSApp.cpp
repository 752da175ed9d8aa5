/*
 * Keeps the OS windows in an owned linked list, newest first; an idle step ticks them, then
 * delivers due messages.
 */
#include "zovm/ui/COSApp.h"

#include "zovm/ui/COSWindow.h"

COSApp::~COSApp() {
  DeleteWindows();
  // Queued messages hold this address as a plain number, which must not outlive the object.
  if (messageHeap) messageHeap->CancelForObject(MessageAddress(this));
}

i32 COSApp::Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out) {
  const TMessage notice{receiverKind, receiver, RECEIVER_OSAPP, MessageAddress(this), id, param1, param2};
  const u32 now = GetTime();
  return SendNotice(messageHeap, notice, now, out, static_cast<i32>(now));
}

void COSApp::LinkWindow(COSWindow* window) {
  window->SetNextWindow(firstWindow);
  firstWindow = window;
}

void COSApp::DeleteWindows() {
  while (COSWindow* window = firstWindow) {
    firstWindow = window->GetNextWindow();
    if (modalWindow == window) modalWindow = nullptr;
    delete window;
  }
}

COSWindow* COSApp::NextOf(const COSWindow* window) const { return window->GetNextWindow(); }

void COSApp::RemoveWindow(COSWindow* window) {
  if (!window) return;
  // A walk due to visit this window next skips to its successor, read before the delete; nested
  // walks are all adjusted.
  for (TWalk* walk = walks; walk; walk = walk->outer) {
    if (walk->next == window) walk->next = window->GetNextWindow();
  }
  COSWindow* previous = nullptr;
  for (COSWindow* w = firstWindow; w; previous = w, w = w->GetNextWindow()) {
    if (w != window) continue;
    if (previous) {
      previous->SetNextWindow(w->GetNextWindow());
    } else {
      firstWindow = w->GetNextWindow();
    }
    break;
  }
  if (modalWindow == window) modalWindow = nullptr;
  delete window;
}

i32 COSApp::Idle() {
  ForEachWindow([](COSWindow* window) { window->Idle(); });
  // The time is read after the windows' idle calls, so messages they just made due can go out now.
  if (messageHeap) messageHeap->DispatchDue(GetTime(), 100);
  return 1;
}
