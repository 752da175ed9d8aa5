#include "zovm/ui/COSApp.h"

COSApp::~COSApp() {
  if (messageHeap) messageHeap->CancelForObject(MessageAddress(this));
}

i32 COSApp::Notify(u32 id, std::uintptr_t param1, std::uintptr_t param2, TMessage* out) {
  const TMessage notice{receiverKind, receiver, RECEIVER_OSAPP, MessageAddress(this), id, param1, param2};
  const u32 now = GetTime();
  return SendNotice(messageHeap, notice, now, out, static_cast<i32>(now));
}
