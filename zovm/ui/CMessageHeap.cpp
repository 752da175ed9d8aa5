#include "zovm/ui/CMessageHeap.h"

#include <new>

#include "zovm/base/CPtrPool.h"
#include "zovm/ui/CWindow.h"

u32 g_MessageSerial = 0;
u32 g_OSMessageSerial = 0;

namespace {

// Due time first, then serial, both unsigned: the head is the earliest due,
// and among equal due times the earliest made.
i16 CompareMessages(const void* left, const void* right) {
  const TMessage* a = static_cast<const TMessage*>(left);
  const TMessage* b = static_cast<const TMessage*>(right);
  if (a->dueTime != b->dueTime) return a->dueTime < b->dueTime ? -1 : 1;
  if (a->serial != b->serial) return a->serial < b->serial ? -1 : 1;
  return 0;
}

}  // namespace

CMessageHeap::CMessageHeap(u32 heapCapacity, i16 newFilterCapacity)
    : heap(heapCapacity, CompareMessages, nullptr) {
  if (newFilterCapacity > 0) {
    filters = static_cast<TFilterEntry*>(
        GetDefaultPtrPool()->Alloc(static_cast<u32>(newFilterCapacity) * sizeof(TFilterEntry)));
    if (filters) this->filterCapacity = newFilterCapacity;
  }
}

CMessageHeap::~CMessageHeap() {
  for (u32 i = 0; i < heap.GetCount(); ++i) FreeRecord(Entry(i));
  GetDefaultPtrPool()->Free(filters);
}

i32 CMessageHeap::Deliver(TMessage* msg) {
  switch (msg->receiverKind) {
    case RECEIVER_FUNCTION:
      if (!msg->receiver) return 0;
      return reinterpret_cast<TMessageFunction>(msg->receiver)(msg);
    case RECEIVER_OBJECT:
      if (!msg->receiver) return 0;
      return reinterpret_cast<CMessageReceiver*>(msg->receiver)->ReceiveMessage(msg);
    default:
      return 0;
  }
}

void CMessageHeap::DispatchDue(u32 now, u32 maxCount) {
  for (u32 done = 0; done < maxCount && heap.GetCount() > 0; ++done) {
    if (Entry(0)->dueTime > now) return;
    // Popped before sending, so a handler sees a consistent heap.
    TMessage* record = static_cast<TMessage*>(heap.Pop());
    Send(record);
    FreeRecord(record);
  }
}

u32 CMessageHeap::GetNextDueTime() { return heap.GetCount() > 0 ? Entry(0)->dueTime : 0; }

void CMessageHeap::CancelAt(u32 position) {
  if (position < 1 || position > heap.GetCount()) return;
  Entry(position - 1)->receiverKind = RECEIVER_NONE;
  Entry(position - 1)->receiver = 0;
}

i32 CMessageHeap::Cancel(std::uintptr_t object, bool anyId, u32 id) {
  const auto cancel = [&](TMessage* msg) {
    if (!anyId && msg->id != id) return;
    if (msg->receiver == object) {
      msg->receiverKind = RECEIVER_NONE;
      msg->receiver = 0;
    }
    if (msg->sender == object) {
      msg->senderKind = RECEIVER_NONE;
      msg->sender = 0;
    }
  };
  const u32 count = heap.GetCount();
  for (u32 i = 0; i < count; ++i) cancel(Entry(i));
  // A record being sent was popped (or never queued): the queue alone would
  // let it reach a receiver that is gone.
  for (TInFlight* at = inFlight; at; at = at->outer) cancel(at->msg);
  return static_cast<i32>(count);
}

i32 CMessageHeap::CancelForObject(std::uintptr_t object) { return Cancel(object, true, 0); }

i32 CMessageHeap::CancelMessages(std::uintptr_t object, u32 id) { return Cancel(object, false, id); }

TErrorId CMessageHeap::AddFilter(TMessageFilter filter, i32 priority) {
  if (!filters || filterCount >= filterCapacity) return ERR_UNKNOWN;
  // Before the first entry of lower or equal priority: among equals the
  // newest runs first.
  i16 at = 0;
  while (at < filterCount && filters[at].priority > priority) ++at;
  for (i16 i = filterCount; i > at; --i) filters[i] = filters[i - 1];
  filters[at] = TFilterEntry{priority, filter};
  ++filterCount;
  return nullptr;
}

TErrorId CMessageHeap::RemoveFilter(TMessageFilter filter) {
  for (i16 at = 0; at < filterCount; ++at) {
    if (filters[at].filter != filter) continue;
    for (i16 i = at; i + 1 < filterCount; ++i) filters[i] = filters[i + 1];
    --filterCount;
    return nullptr;
  }
  return ERR_UNKNOWN;
}

TErrorId CMessageHeap::Post(const TMessage& msg) {
  if (heap.GetCount() >= heap.GetCapacity()) Compact();
  if (msg.receiverKind == RECEIVER_NONE) return nullptr;
  TMessage* record = AllocRecord();
  if (!record) return ERR_MHFULLHEAP;
  *record = msg;
  if (TErrorId err = heap.Push(record)) {
    FreeRecord(record);
    return err;
  }
  return nullptr;
}

i32 CMessageHeap::Send(TMessage* msg) {
  if (msg->receiverKind == RECEIVER_NONE) return 0;
  // Known while the filters run: one may destroy the receiver (a program-wide
  // key filter closing a dialog page), which cancels the message here too.
  // Delivery itself leaves the queue alone afterwards (a receiver may end
  // the queue's owner).
  TInFlight entry{msg, inFlight};
  inFlight = &entry;
  // A filter may add or remove filters; the count is read again each round.
  for (i16 i = 0; i < filterCount; ++i) {
    i32 result = 0;
    const bool consumed = filters[i].filter(msg, &result) == 0;
    if (consumed || msg->receiverKind == RECEIVER_NONE) {
      inFlight = entry.outer;
      return consumed ? result : 0;
    }
  }
  inFlight = entry.outer;
  return Deliver(msg);
}

TMessage* CMessageHeap::AllocRecord() {
  void* block = GetDefaultPtrPool()->Alloc(sizeof(TMessage));
  return block ? new (block) TMessage{} : nullptr;
}

void CMessageHeap::FreeRecord(TMessage* record) { GetDefaultPtrPool()->Free(record); }

void CMessageHeap::Compact() {
  void** entries = heap.GetElements();
  bool cleared = false;
  for (u32 i = 0; i < heap.GetCount(); ++i) {
    if (Entry(i)->receiverKind != RECEIVER_NONE) continue;
    FreeRecord(Entry(i));
    entries[i] = nullptr;
    cleared = true;
  }
  if (cleared) (void)heap.Rebuild(THeapRebuild::SIFT_DOWN);
  // A heap that is still full doubles. When that fails it stays full, and the
  // push that follows reports it.
  if (heap.GetCount() >= heap.GetCapacity()) (void)heap.Grow(heap.GetCapacity());
}

TMessage* CMessageHeap::GetAt(u32 position) {
  if (position < 1 || position > heap.GetCount()) return nullptr;
  return Entry(position - 1);
}

i32 SendNotice(CMessageHeap* heap, TMessage notice, u32 now, TMessage* out, i32 noHeapResult) {
  notice.postTime = notice.dueTime = now;
  notice.serial = g_OSMessageSerial++;
  if (out) {
    *out = notice;
    return static_cast<i32>(now);
  }
  return heap ? heap->Send(&notice) : noHeapResult;
}

i32 CDesktopMessageHeap::Deliver(TMessage* msg) {
  if (msg->receiverKind != RECEIVER_WINDOW) return CMessageHeap::Deliver(msg);
  if (!msg->receiver) return 0;
  return reinterpret_cast<CWindow*>(msg->receiver)->OnMessage(msg);
}
