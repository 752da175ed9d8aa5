/*
 * Sends a window's notices through its application's queue, stamped with its clock; without an
 * application both time and answer are 0.
 */
#include "zovm/ui/COSWindow.h"

#include "zovm/ui/COSApp.h"

i32 COSWindow::Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out) {
  const TMessage notice{receiverKind, receiver, RECEIVER_OSWINDOW, MessageAddress(this), id, param1, param2};
  return SendNotice(app ? app->GetMessageHeap() : nullptr, notice, app ? app->GetTime() : 0, out, 0);
}

i32 COSWindow::IsMouseOver() {
  TWinPoint point;
  return app && app->GetCursorPos(&point) == this;
}
