/*
 * Checks how CMessageHeap orders, filters, cancels and delivers messages. MessageTo addresses a
 * message to a CRecorder, the tests post or send it, and the recorder's copies show what arrived
 * and in which order. Posted messages wait until DispatchDue is given a time and a budget, while
 * Send runs the filters and the receiver at once. The scripted filters share a global script and a
 * global call log, which a test has to prepare before it sends.
 */
#include "zovm/ui/CMessageHeap.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "zovm/ui/CWindow.h"

namespace {

// An object receiver that records the messages it gets.
class CRecorder : public CMessageReceiver {
 public:
  // The copy is stored before the hook runs, so a hook that changes the message or posts another
  // one cannot alter this record. The answer is the id plus 1000, which tells a receiver's answer
  // from a filter's result: id 5 gives 1005.
  i32 ReceiveMessage(TMessage* msg) override {
    got.push_back(*msg);
    if (onMessage) onMessage(msg);
    return static_cast<i32>(msg->id) + 1000;
  }
  std::vector<u32> Ids() const {
    std::vector<u32> ids;
    for (const TMessage& m : got) ids.push_back(m.id);
    return ids;
  }
  std::vector<TMessage> got;
  std::function<void(TMessage*)> onMessage;
};

// The address is taken after the cast to the base class, the same way the cancel tests compute it,
// so the two compare equal.
TMessage MessageTo(CRecorder* to, u32 id, u32 due, u32 serial) {
  TMessage msg;
  msg.receiverKind = RECEIVER_OBJECT;
  msg.receiver = MessageAddress(static_cast<CMessageReceiver*>(to));
  msg.id = id;
  msg.dueTime = due;
  msg.serial = serial;
  return msg;
}

// The due time decides first and the serial only breaks ties, whatever the order of posting. In
// the last case ids 6 and 3 are due at 1 (serials 3 and 8), then 2, 5 and 1 at 5 (serials 1, 2 and
// 4), then 4 at 9.
TEST(CMessageHeap, DeliversByDueTimeThenSerial) {
  struct Post { u32 id; u32 due; u32 serial; };
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<u32> want;
  };
  const Case cases[] = {
      {"same due: serial order", {{1, 50, 7}, {2, 50, 3}, {3, 50, 5}}, {2, 3, 1}},
      {"earlier due posted later first", {{1, 60, 1}, {2, 40, 2}}, {2, 1}},
      {"due wins over serial", {{1, 30, 9}, {2, 31, 0}, {3, 29, 100}}, {3, 1, 2}},
      {"many interleaved", {{1, 5, 4}, {2, 5, 1}, {3, 1, 8}, {4, 9, 0}, {5, 5, 2}, {6, 1, 3}},
       {6, 3, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageHeap heap(16, 4);
    CRecorder rec;
    for (const Post& p : c.posts) ASSERT_EQ(heap.Post(MessageTo(&rec, p.id, p.due, p.serial)), nullptr);
    heap.DispatchDue(1000, 100);
    EXPECT_EQ(rec.Ids(), c.want);
    EXPECT_EQ(heap.GetCount(), 0u);
  }
}

TEST(CMessageHeap, DispatchDueKeepsToBudgetAndTime) {
  struct Case {
    const char* name;
    u32 dueNow;     // messages due at now
    u32 dueLater;   // messages due at now + 1
    u32 budget;
    u32 delivered;
    u32 left;
  };
  const Case cases[] = {
      {"150 due, budget 100", 150, 0, 100, 100, 50},
      {"under budget", 30, 0, 100, 30, 0},
      {"one ms late stays", 2, 1, 100, 2, 1},
      {"budget 0", 5, 0, 0, 0, 5},
  };
  const u32 now = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageHeap heap(256, 1);
    CRecorder rec;
    u32 serial = 0;
    // Due times run over 5000, 4999 and 4998, so overdue messages count against the budget just
    // like those due exactly now.
    for (u32 i = 0; i < c.dueNow; ++i) ASSERT_EQ(heap.Post(MessageTo(&rec, i, now - i % 3, serial++)), nullptr);
    for (u32 i = 0; i < c.dueLater; ++i) ASSERT_EQ(heap.Post(MessageTo(&rec, 999, now + 1, serial++)), nullptr);
    heap.DispatchDue(now, c.budget);
    EXPECT_EQ(rec.got.size(), c.delivered);
    EXPECT_EQ(heap.GetCount(), c.left);
  }
  // The next call delivers the rest of the 150.
  CMessageHeap heap(256, 1);
  CRecorder rec;
  for (u32 i = 0; i < 150; ++i) ASSERT_EQ(heap.Post(MessageTo(&rec, i, 10, i)), nullptr);
  heap.DispatchDue(10, 100);
  heap.DispatchDue(10, 100);
  EXPECT_EQ(rec.got.size(), 150u);
  EXPECT_EQ(rec.got.back().id, 149u);
}

TEST(CMessageHeap, HandlerMayPostDueMessageIntoSameDispatch) {
  CMessageHeap heap(4, 1);
  CRecorder rec;
  rec.onMessage = [&](TMessage* msg) {
    if (msg->id == 1) {
      EXPECT_EQ(heap.Post(MessageTo(&rec, 2, msg->dueTime, 99)), nullptr);
    }
  };
  ASSERT_EQ(heap.Post(MessageTo(&rec, 1, 7, 0)), nullptr);
  // The budget of 2 covers the first message and the one its handler posts. The new message is due
  // at 7 as well, so it is delivered before this call returns.
  heap.DispatchDue(7, 2);
  EXPECT_EQ(rec.Ids(), (std::vector<u32>{1, 2}));
}

// Filters are plain functions: their behaviour and the calls they see go
// through this table.
struct TFilterScript {
  i32 returnValue = 1;
  i32 result = 0;
};
TFilterScript g_FilterScript[4];
std::vector<int> g_FilterCalls;

// Each N makes a separate function with its own address, so the heap can tell the filters apart
// although they share one body. N also picks the script slot.
template <int N>
i32 ScriptedFilter(TMessage*, i32* result) {
  g_FilterCalls.push_back(N);
  *result = g_FilterScript[N].result;
  return g_FilterScript[N].returnValue;
}

const TMessageFilter kFilters[] = {ScriptedFilter<0>, ScriptedFilter<1>, ScriptedFilter<2>, ScriptedFilter<3>};

TEST(CMessageHeap, FiltersRunByPriorityNewestFirstAndZeroConsumes) {
  struct Add { int filter; i32 priority; i32 returnValue; i32 result; };
  struct Case {
    const char* name;
    std::vector<Add> adds;
    std::vector<int> wantCalls;
    bool delivered;
    i32 wantResult;
  };
  // 1005 is the recorder's answer to id 5, so it shows that the message got past the filters; 42
  // is the consuming filter's own result. In the mixed case filter 3 leads with priority 7, filter
  // 2 comes before filter 0 because it was added later at the same priority, and filter 1 with
  // priority 0 is last.
  const Case cases[] = {
      {"higher priority first", {{0, 1, 1, 0}, {1, 9, 1, 0}}, {1, 0}, true, 1005},
      {"equal priority: newest first", {{0, 5, 1, 0}, {1, 5, 1, 0}, {2, 5, 1, 0}}, {2, 1, 0}, true, 1005},
      {"mixed", {{0, 5, 1, 0}, {1, 0, 1, 0}, {2, 5, 1, 0}, {3, 7, 1, 0}}, {3, 2, 0, 1}, true, 1005},
      {"0 consumes: later filters and receiver never see it",
       {{0, 1, 1, 0}, {1, 5, 0, 42}}, {1}, false, 42},
      {"negative return passes", {{0, 1, -1, 0}}, {0}, true, 1005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageHeap heap(4, 4);
    for (const Add& a : c.adds) {
      g_FilterScript[a.filter] = TFilterScript{a.returnValue, a.result};
      ASSERT_EQ(heap.AddFilter(kFilters[a.filter], a.priority), nullptr);
    }
    g_FilterCalls.clear();
    CRecorder rec;
    TMessage msg = MessageTo(&rec, 5, 0, 0);
    EXPECT_EQ(heap.Send(&msg), c.wantResult);
    EXPECT_EQ(g_FilterCalls, c.wantCalls);
    EXPECT_EQ(rec.got.size(), c.delivered ? 1u : 0u);
  }
}

TEST(CMessageHeap, FilterListLimits) {
  CMessageHeap heap(4, 2);
  g_FilterScript[0] = g_FilterScript[1] = g_FilterScript[2] = TFilterScript{};
  ASSERT_EQ(heap.AddFilter(kFilters[0], 1), nullptr);
  ASSERT_EQ(heap.AddFilter(kFilters[1], 2), nullptr);
  // The second constructor argument is the room for filters, here 2. The refused third filter must
  // leave the list as it was, which the count and the failed removal below confirm.
  EXPECT_EQ(heap.AddFilter(kFilters[2], 3), ERR_UNKNOWN);
  EXPECT_EQ(heap.GetFilterCount(), 2);
  EXPECT_EQ(heap.RemoveFilter(kFilters[2]), ERR_UNKNOWN);
  EXPECT_EQ(heap.RemoveFilter(kFilters[1]), nullptr);
  EXPECT_EQ(heap.RemoveFilter(kFilters[1]), ERR_UNKNOWN);
  g_FilterCalls.clear();
  CRecorder rec;
  TMessage msg = MessageTo(&rec, 1, 0, 0);
  heap.Send(&msg);
  EXPECT_EQ(g_FilterCalls, (std::vector<int>{0}));
  // A list made without room refuses every filter.
  CMessageHeap none(4, 0);
  EXPECT_EQ(none.AddFilter(kFilters[0], 0), ERR_UNKNOWN);
}

TEST(CMessageHeap, CancelForObjectDropsToAndStripsFrom) {
  CMessageHeap heap(8, 1);
  CRecorder w;
  CRecorder other;
  const std::uintptr_t wAddress = MessageAddress(static_cast<CMessageReceiver*>(&w));
  TMessage toW = MessageTo(&w, 1, 10, 0);
  TMessage fromW = MessageTo(&other, 2, 10, 1);
  fromW.senderKind = RECEIVER_OBJECT;
  fromW.sender = wAddress;
  TMessage unrelated = MessageTo(&other, 3, 10, 2);
  unrelated.senderKind = RECEIVER_FUNCTION;
  unrelated.sender = 1234;
  for (const TMessage& m : {toW, fromW, unrelated}) ASSERT_EQ(heap.Post(m), nullptr);

  // The result is 3, the number of queued messages, although only one is addressed to w and one
  // sent by it. A caller cannot read it as the number of dropped messages.
  EXPECT_EQ(heap.CancelForObject(wAddress), 3);
  heap.DispatchDue(10, 100);
  EXPECT_TRUE(w.got.empty());
  ASSERT_EQ(other.Ids(), (std::vector<u32>{2, 3}));
  // The message sent by w is still delivered, but without its sender, so its receiver gets no
  // address of an object that may be gone.
  EXPECT_EQ(other.got[0].senderKind, RECEIVER_NONE);
  EXPECT_EQ(other.got[0].sender, 0u);
  EXPECT_EQ(other.got[1].senderKind, RECEIVER_FUNCTION);
  EXPECT_EQ(other.got[1].sender, 1234u);
  EXPECT_EQ(heap.GetCount(), 0u);
}

TEST(CMessageHeap, CancelMessagesAndCancelAtAreSelective) {
  CMessageHeap heap(8, 1);
  CRecorder rec;
  const std::uintptr_t address = MessageAddress(static_cast<CMessageReceiver*>(&rec));
  // Ids alternate 100, 101, 100, 101 with due times 10 to 13. Cancelling id 101 removes those due
  // at 11 and 13 and CancelAt(1) the one due at 10, so only the message due at 12 is left.
  for (u32 i = 0; i < 4; ++i) ASSERT_EQ(heap.Post(MessageTo(&rec, 100 + i % 2, 10 + i, i)), nullptr);
  EXPECT_EQ(heap.CancelMessages(address, 101), 4);
  // Position 1 is the head: the earliest due (id 100, due 10).
  ASSERT_NE(heap.GetAt(1), nullptr);
  EXPECT_EQ(heap.GetAt(1)->dueTime, 10u);
  heap.CancelAt(1);
  heap.CancelAt(99);  // ignored
  EXPECT_EQ(heap.GetAt(0), nullptr);
  EXPECT_EQ(heap.GetAt(5), nullptr);
  heap.DispatchDue(100, 100);
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].dueTime, 12u);
}

TEST(CMessageHeap, FullQueueCompactsOrDoubles) {
  struct Case {
    const char* name;
    u32 cancelled;  // of the 1024 queued
    u32 wantCapacity;
    u32 wantCount;  // after the 1025th post
  };
  // A full queue first drops its cancelled entries and doubles only when it has none. With 200
  // cancelled, 1024 - 200 + 1 = 825 remain and the capacity stays; with one cancelled, the new
  // message takes the freed place and the queue is full again at 1024.
  const Case cases[] = {
      {"no cancelled entry: doubles", 0, 2048, 1025},
      {"cancelled entries: compacted", 200, 1024, 825},
      {"one cancelled entry is enough", 1, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageHeap heap(1024, 1);
    CRecorder rec;
    for (u32 i = 0; i < 1024; ++i) ASSERT_EQ(heap.Post(MessageTo(&rec, i, 2000 - i, i)), nullptr);
    ASSERT_EQ(heap.GetCapacity(), 1024u);
    // The positions are 1, 4, 7 and so on, up to 598 for 200 cancellations. They stay inside the
    // 1024 entries and none comes twice, so each call cancels a different message.
    for (u32 i = 0; i < c.cancelled; ++i) heap.CancelAt(1 + i * 3);
    ASSERT_EQ(heap.Post(MessageTo(&rec, 5000, 0, 5000)), nullptr);
    EXPECT_EQ(heap.GetCapacity(), c.wantCapacity);
    EXPECT_EQ(heap.GetCount(), c.wantCount);
    // Order survives the rebuild: the new message is due first, the rest by
    // due time.
    heap.DispatchDue(3000, 5000);
    ASSERT_EQ(rec.got.size(), 1025u - c.cancelled);
    EXPECT_EQ(rec.got[0].id, 5000u);
    for (size_t i = 2; i < rec.got.size(); ++i) EXPECT_LE(rec.got[i - 1].dueTime, rec.got[i].dueTime);
  }
}

TEST(CMessageHeap, PostFailuresAndCancelledMessages) {
  // Post gets its record from AllocRecord, so returning null here takes the out-of-memory path
  // without using up memory.
  class CNoMemoryHeap : public CMessageHeap {
   public:
    using CMessageHeap::CMessageHeap;
    TMessage* AllocRecord() override { return nullptr; }
  };
  CNoMemoryHeap heap(4, 1);
  CRecorder rec;
  EXPECT_EQ(heap.Post(MessageTo(&rec, 1, 0, 0)), ERR_MHFULLHEAP);
  EXPECT_EQ(heap.GetCount(), 0u);

  // A heap made without room has no array to grow: the push's error.
  CMessageHeap noRoom(0, 1);
  EXPECT_EQ(noRoom.Post(MessageTo(&rec, 1, 0, 0)), ERR_ALLOCFAIL);
  EXPECT_EQ(noRoom.GetCount(), 0u);

  CMessageHeap plain(4, 1);
  // A receiver kind of RECEIVER_NONE marks a cancelled message. Post reports success but queues
  // nothing, and Send answers 0.
  TMessage cancelled = MessageTo(&rec, 1, 0, 0);
  cancelled.receiverKind = RECEIVER_NONE;
  EXPECT_EQ(plain.Post(cancelled), nullptr);
  EXPECT_EQ(plain.GetCount(), 0u);
  EXPECT_EQ(plain.Send(&cancelled), 0);
  EXPECT_EQ(plain.GetNextDueTime(), 0u);
  ASSERT_EQ(plain.Post(MessageTo(&rec, 1, 77, 0)), nullptr);
  EXPECT_EQ(plain.GetNextDueTime(), 77u);
}

i32 g_FunctionCalls = 0;
i32 CountingFunction(TMessage* msg) {
  ++g_FunctionCalls;
  return static_cast<i32>(msg->param1);
}

class CAnsweringWindow : public CWindow {
 public:
  CAnsweringWindow() : CWindow(nullptr, nullptr, WS_VISIBLE) {}
  i32 OnMessage(TMessage* msg) override { return static_cast<i32>(msg->id) * 2; }
};

TEST(CMessageHeap, DeliverByReceiverKind) {
  CRecorder rec;
  CAnsweringWindow window;
  struct Case {
    const char* name;
    TReceiverKind kind;
    std::uintptr_t receiver;
    i32 wantBase;
    i32 wantDesktop;
  };
  // The kinds expected to give 0 still get a real address, so the 0 comes from the kind and not
  // from a missing receiver; the last two rows test the missing receiver by itself.
  const Case cases[] = {
      {"none", RECEIVER_NONE, MessageAddress(&rec), 0, 0},
      {"unset", RECEIVER_UNSET, MessageAddress(&rec), 0, 0},
      {"function", RECEIVER_FUNCTION, reinterpret_cast<std::uintptr_t>(&CountingFunction), 9, 9},
      {"object", RECEIVER_OBJECT, MessageAddress(static_cast<CMessageReceiver*>(&rec)), 1021, 1021},
      {"OS application", RECEIVER_OSAPP, MessageAddress(&rec), 0, 0},
      {"OS window", RECEIVER_OSWINDOW, MessageAddress(&rec), 0, 0},
      {"window: only the desktop queue", RECEIVER_WINDOW, WindowAddress(&window), 0, 42},
      {"window without receiver", RECEIVER_WINDOW, 0, 0, 0},
      {"function without receiver", RECEIVER_FUNCTION, 0, 0, 0},
  };
  CMessageHeap base(4, 1);
  CDesktopMessageHeap desktop(4, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMessage msg;
    msg.receiverKind = c.kind;
    msg.receiver = c.receiver;
    msg.id = 21;
    msg.param1 = 9;
    EXPECT_EQ(base.Deliver(&msg), c.wantBase);
    EXPECT_EQ(desktop.Deliver(&msg), c.wantDesktop);
  }
}

}  // namespace
