#pragma once

#include <cstdint>

#include "zovm/base/CHeap.h"
#include "zovm/base/CObject.h"

// What a message's receiver or sender is. 0 marks a cancelled receiver or a
// sender that is gone.
enum TReceiverKind : u16 {
  RECEIVER_NONE = 0,
  RECEIVER_UNSET = 1,      // the application's receiver before one is set; never delivered
  RECEIVER_FUNCTION = 2,   // a TMessageFunction
  RECEIVER_OBJECT = 3,     // a CMessageReceiver
  RECEIVER_OSAPP = 8,      // the OS application (sender of its notices)
  RECEIVER_OSWINDOW = 9,   // an OS window (sender of input and window events)
  RECEIVER_WINDOW = 16,    // a CWindow; only CDesktopMessageHeap delivers to it
};

// The message record of the window system. Receiver, sender and the two
// parameters are pointer-sized: they carry object addresses. Records are only
// ever kept in memory, never persisted.
struct TMessage {
  TReceiverKind receiverKind{RECEIVER_NONE};
  std::uintptr_t receiver{0};
  TReceiverKind senderKind{RECEIVER_NONE};
  std::uintptr_t sender{0};
  u32 id{0};                 // the id with its low 8 bits cleared is the class
  std::uintptr_t param1{0};  // often a point: x in the low, y in the high 16 bits
  std::uintptr_t param2{0};
  u32 postTime{0};           // application time (ms) when made
  u32 dueTime{0};            // application time (ms) when to deliver
  u32 serial{0};             // creation serial: tie-break among equal due times
};

// The address of a receiver or sender as a message holds it.
inline std::uintptr_t MessageAddress(const void* object) {
  return reinterpret_cast<std::uintptr_t>(object);
}

// A receiver of kind RECEIVER_FUNCTION: its result is the message's result.
using TMessageFunction = i32 (*)(TMessage* msg);

// A receiver of kind RECEIVER_OBJECT. The message's receiver field must hold
// the address of this part of the object (MessageAddress of a
// CMessageReceiver*), and cancelling compares that same address.
class CMessageReceiver {
 public:
  virtual ~CMessageReceiver() = default;
  virtual i32 ReceiveMessage(TMessage* msg) = 0;
};

// Sees every sent message before delivery. Returning 0 consumes the message:
// Send stops and answers *result. Any other return passes it on.
using TMessageFilter = i32 (*)(TMessage* msg, i32* result);

ZV_ERROR_WORD(ERR_MHFULLHEAP, "MHFULLHEAP");

// Creation serials, counting up by one per message made, starting at 0: one
// for the messages that windows post, one for the notices of the OS
// application and its windows. Main thread only.
extern u32 g_MessageSerial;
extern u32 g_OSMessageSerial;

// The timed message queue: copies of posted messages ordered by due time, then
// serial, and a list of filters in descending priority. Main thread only;
// handlers may post, send, cancel and change filters while a message is being
// delivered. Cancelling only marks entries; they are dropped at the head or by
// Compact.
class CMessageHeap {
 public:
  CMessageHeap(u32 heapCapacity, i16 filterCapacity);
  // Queued copies are freed, not delivered.
  virtual ~CMessageHeap();
  CMessageHeap(const CMessageHeap&) = delete;
  CMessageHeap& operator=(const CMessageHeap&) = delete;

  // Function and object receivers; every other kind answers 0.
  virtual i32 Deliver(TMessage* msg);
  // Sends at most maxCount messages whose due time is not later than now.
  virtual void DispatchDue(u32 now, u32 maxCount);
  // The head's due time; 0 when the queue is empty.
  virtual u32 GetNextDueTime();
  // Cancels the entry at a 1-based heap position; larger positions are ignored.
  virtual void CancelAt(u32 position);
  // Drops every queued message to object and makes every message from it
  // sender-less; so also for the messages whose filters are running (a
  // filter that destroys a window, say a dialog page, while a message to it
  // is on its way: it is not delivered). Answers the number of queued
  // messages.
  virtual i32 CancelForObject(std::uintptr_t object);
  // "Unknown error" when the filter list is full or has no storage.
  [[nodiscard]] virtual TErrorId AddFilter(TMessageFilter filter, i32 priority);
  // "Unknown error" when the filter is not installed.
  [[nodiscard]] virtual TErrorId RemoveFilter(TMessageFilter filter);
  // Queues a copy. A cancelled message (receiver kind 0) is not queued.
  // MHFULLHEAP when no record can be had; the heap's error when it cannot grow.
  [[nodiscard]] virtual TErrorId Post(const TMessage& msg);
  // Filters, then delivery; a cancelled message answers 0, also one whose
  // receiver was cancelled while a filter ran.
  virtual i32 Send(TMessage* msg);
  // Null when out of memory.
  virtual TMessage* AllocRecord();
  virtual void FreeRecord(TMessage* record);
  // Drops cancelled entries; a heap that stays full doubles its capacity.
  virtual void Compact();

  // As CancelForObject, restricted to messages with that id.
  i32 CancelMessages(std::uintptr_t object, u32 id);
  // The queued message at a 1-based heap position, null outside 1..count.
  TMessage* GetAt(u32 position);
  u32 GetCount() const { return heap.GetCount(); }
  u32 GetCapacity() const { return heap.GetCapacity(); }
  i16 GetFilterCount() const { return filterCount; }

 private:
  struct TFilterEntry {
    i32 priority{0};
    TMessageFilter filter{nullptr};
  };

  // A message being sent, in the chain of the sends it is nested in.
  struct TInFlight {
    TMessage* msg;
    TInFlight* outer;
  };

  i32 Cancel(std::uintptr_t object, bool anyId, u32 id);
  TMessage* Entry(u32 index) { return static_cast<TMessage*>(heap.GetElements()[index]); }

  // Queued copies, earliest due (then earliest serial) at the root.
  CHeap heap;
  TFilterEntry* filters{nullptr};
  i16 filterCapacity{0};
  i16 filterCount{0};
  // The innermost message whose filters run (its record lives in Send's
  // caller).
  TInFlight* inFlight{nullptr};
};

// Sends a notice of the OS layer (the application or an OS window): the
// record gets the next g_OSMessageSerial and is posted and due at now. With
// out given it is only copied there and now is the answer; otherwise it goes
// through heap's Send, and without a heap the answer is noHeapResult.
i32 SendNotice(CMessageHeap* heap, TMessage notice, u32 now, TMessage* out, i32 noHeapResult);

class CWindow;

// The application's queue: also delivers to windows (RECEIVER_WINDOW).
class CDesktopMessageHeap : public CMessageHeap {
 public:
  using CMessageHeap::CMessageHeap;
  ~CDesktopMessageHeap() override = default;

  i32 Deliver(TMessage* msg) override;
};
