/*
 * Schedules threads on timing wheels and checks what fires, when and in what order.
 * CTestThreadable writes each firing and each end to a log, and most tests advance a manager and
 * compare that log with an expected one. The fixture owns a set of timers and publishes it through
 * g_GameTimers, which saving and loading use to find the managers. Owners of threads are locals of
 * a test, so they go before TearDown destroys the timers. Tests that compare handles, checksums or
 * saved bytes between runs reset the handle table first, because the handle is part of both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"
#include "tests/engine/core/PersistFixture.h"

namespace {

using Events = std::vector<std::string>;

// A threadable that records every firing ("name:id@time") and every end
// ("name:id done") and runs an optional step inside OnThread.
class CTestThreadable : public CVXThreadable {
  ZV_CLASS(CTestThreadable, CVXThreadable)

 public:
  using TStep = std::function<void(CTestThreadable&, TVXThread&)>;

  // The blank object of a load.
  CTestThreadable(Events* newEvents, std::string newName, u32 newSlots)
      : events(newEvents), name(std::move(newName)), slots(newSlots) {}
  // The slots are allocated here, once slots has its value: GetThreadCount is virtual, and a call
  // made from the base constructor would not reach the override below.
  CTestThreadable(ThreadManager* newManager, THandleKind kind, Events* newEvents, std::string newName, u32 newSlots = 8)
      : CVXThreadable(newManager, kind), events(newEvents), name(std::move(newName)), slots(newSlots) {
    AllocThreadSlots();
  }

  // This is the capacity of the table, not the number of threads in it. A load that brings more
  // threads than this is refused with ERR_INVALIDFORMAT.
  u32 GetThreadCount() override { return slots; }
  void OnThread(TVXThread& thread) override {
    // The firing is logged before the step runs, so whatever the step causes appears after it. If
    // a:1 kills thread 9 of b at time 4, the log reads a:1@4, b:9 done, a:1 done.
    if (events) {
      events->push_back(name + ":" + std::to_string(thread.id) + "@" +
                        std::to_string(GetThreadManager()->CurrentTime));
    }
    // The step may destroy this object, as b.reset() does in a test below, so no member may be
    // touched after this call.
    if (step) step(*this, thread);
  }
  // A rescheduled thread does not get here until it finally ends. While the object is being
  // destroyed this override is already out of reach, so threads ended by the base destructor leave
  // no entry.
  void OnThreadDone(TVXThread& thread) override {
    if (events) events->push_back(name + ":" + std::to_string(thread.id) + " done");
  }

  // Not owned, and must outlive the object. Null switches the log off, for runs where only the
  // checksum or the file matters.
  Events* events;
  std::string name;
  u32 slots;
  // Empty unless a test sets it after construction; it runs for all ids of the object, so a step
  // meant for one thread has to check thread.id itself.
  TStep step;
};

// The table's ids in table order.
std::vector<u32> TableIds(const CVXThreadable& object) {
  // The order is worth comparing because it is not simply the order of scheduling: a kill moves
  // the last entry into the gap it leaves.
  std::vector<u32> ids;
  for (u32 n = 0; n < object.GetThreadTableCount(); ++n) ids.push_back(object.GetThreadAt(n)->id);
  return ids;
}

// A running game's timers, published through g_GameTimers for the test.
class ThreadTest : public PersistFixture {
 public:
  void SetUp() override {
    PersistFixture::SetUp();
    // The timers get the address of checksum, not a copy, so a test can read the word directly or
    // set it to a starting value between calls.
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
  }
  void TearDown() override {
    // The global is cleared before the timers are destroyed, so it does not point at dead managers
    // while they go.
    g_GameTimers = nullptr;
    timers.reset();
    PersistFixture::TearDown();
  }

  ThreadManager& Sync() { return timers->syncManager; }

  // Holds the running checksum of the calls made on the synchronised manager. It is declared
  // before timers, which keep its address.
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  Events events;
};

}  // namespace

// Thread 2 is scheduled for time 10 first, then 1 and 3 join the same time, and the reschedule
// puts 2 behind them. Thread 4 is scheduled last but is due at 7, so time decides first and
// scheduling order only breaks ties: 4, 1, 3, 2.
TEST_F(ThreadTest, FiresInTimeThenSchedulingOrder) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  CTestThreadable b(&Sync(), THandleKind::SYNC, &events, "b");
  TVXThread* moved = b.SetThread(2, 10);
  a.SetThread(1, 10);
  a.SetThread(3, 10);
  b.RescheduleThread(*moved, 10);  // a rescheduled record goes to the back
  b.SetThread(4, 7);
  EXPECT_TRUE(Sync().AdvanceTo(20));
  const Events want = {"b:4@7", "b:4 done", "a:1@10", "a:1 done", "a:3@10", "a:3 done", "b:2@10", "b:2 done"};
  EXPECT_EQ(events, want);
  EXPECT_EQ(Sync().CurrentTime, 20u);
  // A thread that fires without being armed again leaves its owner's table and gives its memory
  // back to the pool.
  EXPECT_EQ(a.GetThreadTableCount(), 0u);
  EXPECT_EQ(Sync().GetPool().GetBytesInUse(), 0u);
  // AdvanceTo returns whether anything fired, not whether time moved: time goes from 20 to 30 here
  // and the result is still false.
  EXPECT_FALSE(Sync().AdvanceTo(30));
}

// With 1000 buckets, times 5 and 1005 both fall in bucket 5, and the later one is put there first.
// The walk must compare the full time of each record, or thread 2 would fire a lap early.
TEST_F(ThreadTest, BucketSharedAcrossLaps) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(2, 1005);
  a.SetThread(1, 5);
  EXPECT_TRUE(Sync().AdvanceTo(5));
  EXPECT_EQ(events, (Events{"a:1@5", "a:1 done"}));
  events.clear();
  EXPECT_FALSE(Sync().AdvanceTo(1004));
  EXPECT_TRUE(Sync().AdvanceTo(1005));
  EXPECT_EQ(events, (Events{"a:2@1005", "a:2 done"}));
}

// The target time is included: an advance to 300 fires the record due at 300 and leaves the one
// due at 301. The ids are scheduled out of order, so the log also shows that time sorts them.
TEST_F(ThreadTest, AdvanceStopsAtItsTime) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a", 8);
  for (u32 id : {300u, 0u, 150u, 301u}) a.SetThread(id, id);
  Sync().AdvanceTo(300);
  EXPECT_EQ(events, (Events{"a:0@0", "a:0 done", "a:150@150", "a:150 done", "a:300@300", "a:300 done"}));
  EXPECT_EQ(Sync().CurrentTime, 300u);
  events.clear();
  // Scheduled for the time just reached: it fires at the start of the next advance.
  a.SetThread(7, 300);
  EXPECT_TRUE(Sync().AdvanceTo(301));
  EXPECT_EQ(events, (Events{"a:7@300", "a:7 done", "a:301@301", "a:301 done"}));
}

// A save can set a manager's time anywhere: advancing across billions of
// units must still fire what is due, in order, at its own time (and end).
TEST_F(ThreadTest, LongAdvanceFiresWhatIsDueOnTheWay) {
  // Thread 2 fires at 5, 2005 and 4005; at 4005 the test in the step fails, so only then is it
  // reported done. Thread 5 is added at 3000000000 with a delay of 3, so the search for the next
  // due time has to notice records added during the advance.
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(1, 3'000'000'000u);
  a.SetThread(2, 5);
  a.SetThread(3, 0xFFFFFFF0u);
  a.SetThread(4, 3'000'000'999u);  // shares a bucket with thread 1, a lap later
  // Thread 2 re-arms itself 2000 units on, twice; thread 1 adds one 3 units on.
  a.step = [](CTestThreadable& self, TVXThread& thread) {
    if (thread.id == 2 && self.GetThreadManager()->CurrentTime < 4005) self.RescheduleThreadDelay(thread, 2000);
    if (thread.id == 1) self.SetThreadDelay(5, 3);
  };
  // The target is the largest u32, so a loop that counts up while time <= target would wrap to 0
  // and not end. The advance has to stop on reaching it.
  EXPECT_TRUE(Sync().AdvanceTo(0xFFFFFFFFu));
  const Events want = {"a:2@5",          "a:2@2005",       "a:2@4005",       "a:2 done",
                       "a:1@3000000000", "a:1 done",       "a:5@3000000003", "a:5 done",
                       "a:4@3000000999", "a:4 done",       "a:3@4294967280", "a:3 done"};
  EXPECT_EQ(events, want);
  EXPECT_EQ(Sync().CurrentTime, 0xFFFFFFFFu);
  // An empty wheel jumps at once; backwards only sets the time.
  EXPECT_FALSE(Sync().AdvanceTo(7));
  // The call before set the time back to 7, so this one jumps forward over nearly the whole range
  // with nothing scheduled.
  EXPECT_FALSE(Sync().AdvanceTo(0xFFFFFFFEu));
  EXPECT_EQ(Sync().CurrentTime, 0xFFFFFFFEu);
}

// Advances shorter than a lap pass over empty buckets: records on either
// side of a word of buckets, across the lap's end, added by a callback in a
// bucket behind the walk (the next lap), a bucket emptied before the advance
// and one holding only a later lap's record.
TEST_F(ThreadTest, ShortAdvancePassesEmptyBucketsAcrossTheLapEnd) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a", 16);
  // Starting at 500 makes the later advance to 1400 only 900 units long, less than a lap of 1000,
  // while it still crosses the lap's end at 1000.
  EXPECT_FALSE(Sync().AdvanceTo(500));
  a.SetThread(1, 563);
  a.SetThread(2, 640);
  a.SetThread(3, 999);
  a.SetThread(4, 1002);
  // 2700 falls in bucket 700, which the walk passes at times 700 and 1700. The record must be left
  // alone both times and fire at 2700.
  a.SetThread(5, 2700);
  a.SetThread(6, 900);
  // Bucket 900 held only this record, so the kill leaves a bucket that was used and is empty
  // again. The kill also logs an end, which is why the log is cleared next.
  a.KillThread(6);
  events.clear();
  a.step = [](CTestThreadable& self, TVXThread& thread) {
    if (thread.id == 1) self.SetThreadDelay(8, 0);    // due now: fires in the same pass
    if (thread.id == 3) self.SetThreadDelay(7, 300);  // bucket 299, behind the walk
  };
  EXPECT_TRUE(Sync().AdvanceTo(1400));
  const Events want = {"a:1@563", "a:1 done", "a:8@563",  "a:8 done",  "a:2@640",  "a:2 done",
                       "a:3@999", "a:3 done", "a:4@1002", "a:4 done", "a:7@1299", "a:7 done"};
  EXPECT_EQ(events, want);
  EXPECT_EQ(Sync().CurrentTime, 1400u);
  events.clear();
  EXPECT_FALSE(Sync().AdvanceTo(2699));
  EXPECT_TRUE(Sync().AdvanceTo(2700));
  EXPECT_EQ(events, (Events{"a:5@2700", "a:5 done"}));
  // Nothing left: an advance ends at its time.
  EXPECT_FALSE(Sync().AdvanceTo(3100));
  EXPECT_EQ(Sync().CurrentTime, 3100u);
}

// A record set for time 3 when the time is already 10 is accepted but missed. The advance to 2500
// passes its bucket at 1003 and 2003, and neither equals 3. It stays in the owner's table, and it
// does not count as suspended.
TEST_F(ThreadTest, RecordBehindCurrentTimeNeverFires) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  Sync().AdvanceTo(10);
  a.SetThread(1, 3);
  EXPECT_FALSE(Sync().AdvanceTo(2500));
  EXPECT_TRUE(events.empty());
  ASSERT_NE(a.FindThread(1), nullptr);
  EXPECT_FALSE(a.IsThreadSuspended(1));
  // Advancing backwards only sets the time.
  EXPECT_FALSE(Sync().AdvanceTo(1));
  EXPECT_EQ(Sync().CurrentTime, 1u);
}

// The steps use dwParam1 as a count of firings: it starts at 0, so the test on the old value arms
// the thread again once only. The expected logs hold one end per thread, because a thread armed
// again inside its own callback keeps its record.
TEST_F(ThreadTest, CallbackReArmsItsThread) {
  struct Case {
    const char* name;
    bool otherAfter;  // a second record due at the same time, behind the first
    CTestThreadable::TStep step;
    Events want;
  };
  const Case cases[] = {
      {"delay 0, last of its bucket", false,
       [](CTestThreadable& self, TVXThread& t) {
         if (t.dwParam1++ == 0) self.SetThreadDelay(t.id, 0);
       },
       {"a:1@5", "a:1@5", "a:1 done"}},
      {"delay 0, others behind it", true,
       [](CTestThreadable& self, TVXThread& t) {
         if (t.id == 1 && t.dwParam1++ == 0) self.SetThreadDelay(t.id, 0);
       },
       {"a:1@5", "a:2@5", "a:2 done", "a:1@5", "a:1 done"}},
      {"reschedule by 150", false,
       [](CTestThreadable& self, TVXThread& t) {
         if (t.dwParam1++ == 0) self.RescheduleThreadDelay(t, 150);
       },
       {"a:1@5", "a:1@155", "a:1 done"}},
      {"neither", false, [](CTestThreadable&, TVXThread&) {}, {"a:1@5", "a:1 done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // A new manager for each case starts again at time 0. It is declared before the object so that
    // it outlives the records it schedules.
    ThreadManager manager(1000, 32);
    CTestThreadable a(&manager, THandleKind::NONE, &events, "a");
    a.step = c.step;
    a.SetThread(1, 5);
    if (c.otherAfter) a.SetThread(2, 5);
    manager.AdvanceTo(400);
    EXPECT_EQ(events, c.want);
    EXPECT_EQ(a.GetThreadTableCount(), 0u);
  }
}

// Thread 9 stands right behind thread 1 in the same bucket when the callback kills it. The walk
// must not hold on to the next record across a callback, as it may be gone on return. The end of 9
// is reported inside the kill, before thread 1 itself is done.
TEST_F(ThreadTest, KillFromInsideAnotherCallback) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  CTestThreadable b(&Sync(), THandleKind::SYNC, &events, "b");
  a.step = [&b](CTestThreadable&, TVXThread&) { b.KillThread(9); };
  a.SetThread(1, 4);
  b.SetThread(9, 4);
  Sync().AdvanceTo(4);
  EXPECT_EQ(events, (Events{"a:1@4", "b:9 done", "a:1 done"}));
}

TEST_F(ThreadTest, CallbackMayKillItselfOrDestroyItsOwner) {
  // b is on the heap so that its own step can destroy it. That happens while thread 2 is firing
  // and takes thread 4, due at the same time, with it; 4 therefore does not appear in the log.
  auto b = std::make_unique<CTestThreadable>(&Sync(), THandleKind::SYNC, &events, "b");
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  // a kills its own thread and reuses the freed record for another id.
  a.step = [](CTestThreadable& self, TVXThread& t) {
    if (t.id != 1) return;
    // The kill reports the end of thread 1 at once, so the manager must not report it again after
    // the callback returns, nor mistake the new thread 3 for the one that just fired. Thread 3 is
    // due now and goes behind b's threads.
    self.KillThread(1);
    self.SetThread(3, 6);
  };
  b->step = [&b](CTestThreadable&, TVXThread&) { b.reset(); };
  a.SetThread(1, 6);
  b->SetThread(2, 6);
  b->SetThread(4, 6);
  Sync().AdvanceTo(6);
  // b's destructor ends its threads with the base OnThreadDone: nothing logged.
  EXPECT_EQ(events, (Events{"a:1@6", "a:1 done", "b:2@6", "a:3@6", "a:3 done"}));
  EXPECT_EQ(Sync().GetPool().GetBytesInUse(), 0u);
}

TEST_F(ThreadTest, TableKeepsSlotsDense) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(10, 50);
  a.SetThread(11, 50);
  a.SetThread(12, 50);
  // The last entry fills the gap: 10, 11, 12 becomes 12, 11. The index stored in the moved record
  // has to follow, which the two checks on index below confirm.
  a.KillThread(10);
  EXPECT_EQ(TableIds(a), (std::vector<u32>{12, 11}));
  EXPECT_EQ(a.GetThreadAt(0)->index, 0u);
  EXPECT_EQ(a.GetThreadAt(1)->index, 1u);
  // Scheduling an id again moves its record, it takes no second slot.
  a.SetThread(11, 70);
  EXPECT_EQ(a.GetThreadTableCount(), 2u);
  EXPECT_EQ(a.FindThread(11)->time, 70u);
  // Returns how many threads it ended, and each end is reported, here in table order.
  EXPECT_EQ(a.KillAllThreads(), 2u);
  EXPECT_EQ(events, (Events{"a:10 done", "a:12 done", "a:11 done"}));
  EXPECT_FALSE(Sync().AdvanceTo(100));
  EXPECT_EQ(Sync().GetPool().GetBytesInUse(), 0u);
}

TEST_F(ThreadTest, SuspendAndResume) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(1, 20);
  a.SetThread(2, 20);
  // Threads 1 and 2 wait in the same bucket, so suspending 1 must take it out without losing 2. A
  // suspended thread keeps its slot in the table and only its time is replaced by the suspended
  // mark.
  ASSERT_NE(a.SuspendThread(1), nullptr);
  EXPECT_TRUE(a.IsThreadSuspended(1));
  EXPECT_EQ(a.FindThread(1)->time, THREAD_TIME_SUSPENDED);
  Sync().AdvanceTo(100);
  EXPECT_EQ(events, (Events{"a:2@20", "a:2 done"}));
  events.clear();
  // The delay counts from the current time, 100, so this schedules 110. The second resume moves it
  // to 115, and the log shows one firing at 115 and none at 110.
  ASSERT_NE(a.ResumeThread(1, 10), nullptr);
  EXPECT_FALSE(a.IsThreadSuspended(1));
  // Resuming a thread that is still scheduled moves it.
  a.ResumeThread(1, 15);
  Sync().AdvanceTo(200);
  EXPECT_EQ(events, (Events{"a:1@115", "a:1 done"}));
  // Unknown ids.
  EXPECT_EQ(a.SuspendThread(5), nullptr);
  EXPECT_EQ(a.ResumeThread(5, 0), nullptr);
  EXPECT_FALSE(a.IsThreadSuspended(5));
  EXPECT_EQ(a.FindThread(5), nullptr);
}

TEST_F(ThreadTest, FindFreeThreadId) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  // The used ids leave a gap at 7 and a run that ends at 2001, so a search from 2000 finds 2002.
  for (u32 id : {5u, 6u, 8u, 2000u, 2001u}) a.SetThread(id, 100);
  struct Case {
    u32 first, last;
    int found;
    u32 want;
  };
  // Both ends of the range are included: 7..7 finds 7, while 2000..2001 is full. A range with
  // first above last is empty and finds nothing. The cases that end at 0xFFFFFFFF check that the
  // largest id as upper end is handled.
  const Case cases[] = {
      {5, 8, 1, 7},            {5, 6, 0, 0},          {7, 7, 1, 7},
      {9, 5, 0, 0},            {2000, 5000, 1, 2002}, {2000, 2001, 0, 0},
      {0, 0xFFFFFFFFu, 1, 0},  {5, 0xFFFFFFFFu, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    // A marker value shows that the output is left untouched when no id is free.
    u32 out = 0xABCD;
    EXPECT_EQ(a.FindFreeThreadId(&out, c.first, c.last), c.found);
    EXPECT_EQ(out, c.found ? c.want : 0xABCDu);
  }
}

// Records in the first and last buckets, two in one bucket, a later lap's
// record and a suspended one: a clear drops every scheduled record.
TEST_F(ThreadTest, ClearDropsScheduledRecords) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(1, 10);
  a.SetThread(2, 10);
  a.SetThread(3, 999);
  a.SetThread(4, 1000);
  // 2010 falls in bucket 10 beside threads 1 and 2 but is due two laps later, so the clear must
  // drop by bucket content and not by due time.
  a.SetThread(5, 2010);
  a.SuspendThread(2);
  const u32 before = checksum;
  // Clear works silently: it reports no ends and mixes nothing into the checksum. The suspended
  // thread 2 is in no bucket, so it alone stays in its table.
  Sync().Clear();
  EXPECT_EQ(checksum, before);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(TableIds(a), (std::vector<u32>{2}));
  EXPECT_FALSE(Sync().AdvanceTo(5000));
  EXPECT_TRUE(events.empty());
}

// A wheel of whole words of buckets with a record in its last bucket: the
// search for the next due record ends at the wheel's end.
TEST_F(ThreadTest, LongAdvanceOverAWheelOfWholeWords) {
  // With 128 buckets, time 127 lands in the last one. Time 1000 is in bucket 104, seven laps on,
  // so the search must go past the end of the wheel and come round again.
  ThreadManager manager(128, 32);
  CTestThreadable a(&manager, THandleKind::NONE, &events, "a");
  a.SetThread(1, 127);
  a.SetThread(2, 1000);
  EXPECT_TRUE(manager.AdvanceTo(5000));
  EXPECT_EQ(events, (Events{"a:1@127", "a:1 done", "a:2@1000", "a:2 done"}));
  // Time 5000 stands at bucket 8 and 5255 falls in bucket 7, the one just behind it, almost two
  // laps ahead. The clear has to reach that bucket too.
  a.SetThread(3, 5000 + 255);
  manager.Clear();
  EXPECT_FALSE(manager.AdvanceTo(9000));
  EXPECT_EQ(a.GetThreadTableCount(), 0u);
}

namespace {

// One schedule run on the given timers from their current state: what fired,
// the checksum it left and the save of the timers and the object (SERIALS).
struct TResetRun {
  Events events;
  u32 checksum = 0;
  Bytes saved;
  bool operator==(const TResetRun&) const = default;
};

TResetRun RunOnTimers(CGameTimers& timers, u32& checksum) {
  TResetRun run;
  // The checksum starts at 0 so it covers only the calls of this run. Saving with serials lets a
  // next serial left over from earlier use show up as different bytes.
  checksum = 0;
  timers.syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
  {
    // The inner scope ends the object before run is returned, because the object logs through a
    // pointer into run.
    CTestThreadable a(&timers.syncManager, THandleKind::SYNC, &run.events, "a");
    a.SetThread(1, 10)->dwParam1 = 5;
    a.SetThreadDelay(2, 30);
    a.SetThread(3, 2000);
    // Thread 1 fires at 10. Thread 2, due at 30, is then suspended and thread 3 stays scheduled
    // for 2000, so the save holds one thread of each state.
    timers.AdvanceTo(20);
    a.SuspendThread(2);
    run.saved = PersistFixture::Save([&](CVXPersistStream& stream) {
      timers.syncManager.Persist(stream);
      a.Persist(stream);
    });
  }
  run.checksum = checksum;
  return run;
}

}  // namespace

TEST_F(ThreadTest, ResetTimersRunAScheduleAsNewOnes) {
  u32 freshChecksum = 0;
  CGameTimers fresh(&freshChecksum);
  // Handles go into the checksum and into the save, so both runs must give their object the same
  // handle. The table is reset again before the second run for the same reason.
  HandleTableReset();
  g_GameTimers = &fresh;  // a save names the game's managers
  const TResetRun want = RunOnTimers(fresh, freshChecksum);
  g_GameTimers = timers.get();
  // Without this, two runs in which nothing fired could agree and prove nothing.
  ASSERT_FALSE(want.events.empty());

  // Used timers: time moved on, serials handed out, a save format set and
  // records still scheduled on every manager when the reset comes.
  (void)RunOnTimers(*timers, checksum);
  {
    CTestThreadable left(&timers->asyncManager, THandleKind::ASYNC, &events, "left");
    CTestThreadable view(&timers->realTimeManager, THandleKind::NONE, &events, "view");
    left.SetThread(1, 700);
    view.SetThread(2, 900);
    timers->AdvanceTo(500);
    timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    // The owners are still alive here, so the reset has to take the records out of their tables as
    // well as out of the buckets.
    timers->Reset();
    EXPECT_EQ(left.GetThreadTableCount(), 0u);
    EXPECT_EQ(view.GetThreadTableCount(), 0u);
  }
  for (ThreadManager* manager : {&timers->syncManager, &timers->asyncManager, &timers->realTimeManager}) {
    EXPECT_EQ(manager->CurrentTime, 0u);
    EXPECT_EQ(manager->GetSaveFormat(), EThreadSaveFormat::TABLE_ORDER);
  }
  // A reset puts back time, serials and save format, but the managers go on feeding the same
  // checksum word.
  EXPECT_EQ(timers->syncManager.GetChecksumTarget(), &checksum);
  HandleTableReset();
  EXPECT_EQ(RunOnTimers(*timers, checksum), want);
}

TEST_F(ThreadTest, ChecksumFollowsEachOperation) {
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  const u32 h = a.handle;
  // Each call rotates the checksum left by one bit and then XORs in its own values. The test
  // repeats that sum beside the manager.
  auto rol1 = [](u32 s) { return (s << 1) | (s >> 31); };
  Sync().AdvanceTo(100);
  // The top bit is set so that a rotation differs from a plain shift: 0x80000001 becomes 3, where
  // a shift would give 2.
  checksum = 0x80000001u;
  u32 want = checksum;
  struct Step {
    const char* name;
    std::function<void()> call;
    u32 mixed;
  };
  // The mixed values are the current time 100, the handle, the id and the resulting due time, not
  // the delay: a delay of 30 goes in as 130 and one of 9 as 109. Suspending and resuming add a
  // constant of their own, and a kill is mixed in even when the id is unknown.
  const Step steps[] = {
      {"SetThread", [&] { a.SetThread(7, 250); }, 100 ^ h ^ 7 ^ 250},
      {"SetThreadDelay", [&] { a.SetThreadDelay(8, 30); }, 100 ^ h ^ 8 ^ 130},
      {"RescheduleThread", [&] { a.RescheduleThread(*a.FindThread(7), 400); }, 100 ^ 7 ^ h ^ 400},
      {"RescheduleThreadDelay", [&] { a.RescheduleThreadDelay(*a.FindThread(7), 5); }, 7 ^ h ^ 100 ^ 105},
      {"SuspendThread", [&] { a.SuspendThread(8); }, 100 ^ h ^ 8 ^ THREAD_CHECKSUM_SUSPEND},
      {"ResumeThread", [&] { a.ResumeThread(8, 9); }, h ^ 100 ^ 109 ^ 8 ^ THREAD_CHECKSUM_RESUME},
      {"KillThread", [&] { a.KillThread(7); }, 100 ^ h ^ 7},
      {"KillThread of no thread", [&] { a.KillThread(99); }, 100 ^ h ^ 99},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.call();
    want = rol1(want) ^ s.mixed;
    EXPECT_EQ(checksum, want);
  }
  // Lookups, failed suspensions, firing and killing everything leave it.
  a.SuspendThread(99);
  a.ResumeThread(99, 1);
  a.FindThread(8);
  Sync().AdvanceTo(120);
  a.SetThread(1, 500);
  want = checksum;
  a.KillAllThreads();
  EXPECT_EQ(checksum, want);
  EXPECT_NE(THREAD_CHECKSUM_SUSPEND, THREAD_CHECKSUM_RESUME);
}

namespace {

// One "machine": a fresh handle table and game, the same objects, then calls
// in the given order. Returns the synchronised checksum.
u32 RunMachine(bool swapped) {
  HandleTableReset();
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  CTestThreadable a(&timers.syncManager, THandleKind::SYNC, nullptr, "a");
  CTestThreadable b(&timers.syncManager, THandleKind::SYNC, nullptr, "b");
  CTestThreadable local(&timers.asyncManager, THandleKind::ASYNC, nullptr, "local");
  a.SetThread(1, 10);
  b.SetThread(1, 20);
  timers.AdvanceTo(5);
  // Swapping two calls must change the result although XOR alone ignores order; the rotation
  // between them makes the difference. From 0, mixing 1 then 2 gives 0, while 2 then 1 gives 5.
  if (swapped) {
    b.SetThreadDelay(2, 40);
    a.SetThreadDelay(2, 40);
  } else {
    a.SetThreadDelay(2, 40);
    b.SetThreadDelay(2, 40);
  }
  // Only the synchronised manager feeds the word.
  local.SetThread(swapped ? 3 : 4, 12);
  a.SuspendThread(1);
  timers.AdvanceTo(100);
  a.ResumeThread(1, 3);
  // Thread 1 of b already fired at 20, so this kill finds nothing, yet it still goes into the
  // checksum.
  b.KillThread(1);
  return checksum;
}

}  // namespace

TEST_F(ThreadTest, EqualCallSequencesGiveEqualChecksums) {
  const u32 first = RunMachine(false);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(RunMachine(false), first);
  EXPECT_NE(RunMachine(true), first);
}

// ---------------------------------------------------------------- persistence

namespace {

// Saves the timers and the objects, in that order.
Bytes SaveGame(std::initializer_list<CVXThreadable*> objects) {
  return PersistFixture::Save([&](CVXPersistStream& stream) {
    // The timers come first, so that on a load the time and the next serial are in place before
    // the objects schedule their threads. Loads must read in the same order.
    g_GameTimers->Persist(stream);
    for (CVXThreadable* object : objects) object->Persist(stream);
  });
}

}  // namespace

TEST_F(ThreadTest, ScheduleSurvivesSaveAndLoad) {
  Bytes saved;
  {
    CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
    CTestThreadable b(&timers->asyncManager, THandleKind::ASYNC, &events, "b");
    CTestThreadable view(&timers->realTimeManager, THandleKind::NONE, &events, "view");
    timers->AdvanceTo(40);
    a.SetThread(1, 50)->dwParam1 = 11;
    TVXThread* suspended = a.SetThread(2, 60);
    suspended->dwParam1 = 21;
    suspended->dwParam2 = 0xFFFFFFFFu;
    a.SuspendThread(2);
    a.SetThread(3, 1050);
    a.SetThread(4, 45);
    // Thread 4, the last entry, moves into slot 0, so the saved order differs from the order of
    // scheduling and the load has to reproduce it.
    a.KillThread(1);  // table order becomes 4, 2, 3
    b.SetThread(9, 41)->dwParam2 = 99;
    view.SetThread(5, 41);
    saved = SaveGame({&a, &b, &view});
    EXPECT_EQ(TableIds(a), (std::vector<u32>{4, 2, 3}));
  }
  // The saved objects are gone by now, so the managers can be destroyed. New timers and an empty
  // handle table make sure that whatever the load restores comes from the bytes alone.
  timers.reset();
  HandleTableReset();
  u32 loadedChecksum = 0;
  timers = std::make_unique<CGameTimers>(&loadedChecksum);
  g_GameTimers = timers.get();

  // These objects have no manager yet; Persist connects each to one of the published timers
  // according to the kind in the save.
  CTestThreadable a(&events, "a", 8);
  CTestThreadable b(&events, "b", 8);
  CTestThreadable view(&events, "view", 8);
  u32 position = 0;
  ASSERT_EQ(Load(saved,
                 [&](CVXPersistStream& stream) {
                   g_GameTimers->Persist(stream);
                   a.Persist(stream);
                   b.Persist(stream);
                   view.Persist(stream);
                 },
                 &position),
            nullptr);
  EXPECT_EQ(position, saved.size());
  EXPECT_EQ(Sync().CurrentTime, 40u);
  EXPECT_EQ(timers->asyncManager.CurrentTime, 40u);
  EXPECT_EQ(timers->realTimeManager.CurrentTime, 0u);  // never saved
  EXPECT_EQ(a.GetThreadManager(), &Sync());
  EXPECT_EQ(b.GetThreadManager(), &timers->asyncManager);
  EXPECT_EQ(view.GetThreadManager(), &timers->realTimeManager);
  EXPECT_EQ(HandleGet(a.handle), &a);
  EXPECT_EQ(HandleGet(b.handle), &b);
  EXPECT_EQ(TableIds(a), (std::vector<u32>{4, 2, 3}));
  // Threads on the real-time manager are not written, so the object comes back connected to it but
  // with an empty table.
  EXPECT_EQ(view.GetThreadTableCount(), 0u);
  ASSERT_TRUE(a.IsThreadSuspended(2));
  EXPECT_EQ(a.FindThread(2)->dwParam1, 21u);
  EXPECT_EQ(a.FindThread(2)->dwParam2, 0xFFFFFFFFu);
  EXPECT_EQ(b.FindThread(9)->dwParam2, 99u);

  // Saving again gives the same bytes.
  EXPECT_EQ(SaveGame({&a, &b, &view}), saved);

  events.clear();
  // The synchronised manager advances first, then the asynchronous one.
  timers->AdvanceTo(2000);
  EXPECT_EQ(events, (Events{"a:4@45", "a:4 done", "a:3@1050", "a:3 done", "b:9@41", "b:9 done"}));
  EXPECT_TRUE(a.IsThreadSuspended(2));
}

TEST_F(ThreadTest, SavedThreadableBytes) {
  Sync().SetSaveFormat(EThreadSaveFormat::SERIALS);
  CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
  a.SetThread(7, 300)->dwParam1 = 0x11223344;
  a.SetThread(8, 0)->dwParam2 = 2;
  a.SuspendThread(8);
  const Bytes bytes = Save([&](CVXPersistStream& stream) { a.Persist(stream); });
  // Numbers are little-endian: time 300 is 0x12C and is written 2C 01 00 00. A thread takes 24
  // bytes here: time, id, an eight-byte serial and two parameters. A time of 0xFFFFFFFF marks a
  // suspended thread and 0xFFFFFFFE ends the list.
  const Bytes want = {
      0x00, 0x00,                                      // handle 0
      0x00,                                            // synchronised manager
      0x2C, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  // time 300, id 7
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // scheduled first: serial 0
      0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00,  // parameters
      0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00, 0x00, 0x00,  // suspended, id 8
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // serial 1
      0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // parameters
      0xFE, 0xFF, 0xFF, 0xFF,                          // end
  };
  EXPECT_EQ(bytes, want);
  // The manager keeps the next serial after its time.
  EXPECT_EQ(Save([&](CVXPersistStream& stream) { Sync().Persist(stream); }),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

  // The older form has no serials.
  Sync().SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
  // The same two threads with 16 bytes each, so the object shrinks from 55 to 39 bytes. The
  // manager likewise writes only its time, without the next serial.
  const Bytes older = {
      0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
  };
  EXPECT_EQ(Save([&](CVXPersistStream& stream) { a.Persist(stream); }), older);
  EXPECT_EQ(Save([&](CVXPersistStream& stream) { Sync().Persist(stream); }), (Bytes{0x00, 0x00, 0x00, 0x00}));
  Sync().SetSaveFormat(EThreadSaveFormat::SERIALS);

  CTestThreadable view(&timers->realTimeManager, THandleKind::NONE, &events, "view");
  view.SetThread(1, 5);
  // An object without a handle writes FF FF, then kind 2 for the real-time manager. Neither its
  // thread nor an end mark follows.
  EXPECT_EQ(Save([&](CVXPersistStream& stream) { view.Persist(stream); }), (Bytes{0xFF, 0xFF, 0x02}));
}

TEST_F(ThreadTest, RejectsBrokenSchedules) {
  // Builds a thread without a serial: time, id and two parameters of zero, 16 bytes in all.
  auto thread = [](u32 time, u32 id) {
    return Bytes{u8(time), u8(time >> 8), u8(time >> 16), u8(time >> 24), u8(id), u8(id >> 8), u8(id >> 16),
                 u8(id >> 24), 0, 0, 0, 0, 0, 0, 0, 0};
  };
  // Builds a whole object: handle 5, the manager kind, the threads and, unless end is false, the
  // mark 0xFFFFFFFE that closes the list.
  auto stream = [](u8 kind, std::vector<Bytes> threads, bool end = true) {
    Bytes bytes = {0x05, 0x00, kind};
    for (const Bytes& t : threads) bytes.insert(bytes.end(), t.begin(), t.end());
    if (end) bytes.insert(bytes.end(), {0xFE, 0xFF, 0xFF, 0xFF});
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"valid, two threads", stream(0, {thread(10, 1), thread(20, 2)}), nullptr},
      {"valid, as many threads as slots", stream(1, {thread(1, 1), thread(2, 2), thread(3, 3)}), nullptr},
      {"unknown manager kind", stream(3, {}), ERR_INVALIDFORMAT},
      {"more threads than slots", stream(0, {thread(1, 1), thread(2, 2), thread(3, 3), thread(4, 4)}),
       ERR_INVALIDFORMAT},
      {"same id twice", stream(0, {thread(10, 1), thread(20, 1)}), ERR_INVALIDFORMAT},
      {"same id twice, suspended", stream(0, {thread(0xFFFFFFFFu, 1), thread(20, 1)}), ERR_INVALIDFORMAT},
      {"no end mark", stream(0, {thread(10, 1)}, false), ERR_READFAIL},
      {"cut inside a thread", Bytes{0x05, 0x00, 0x00, 0x0A, 0x00}, ERR_READFAIL},
  };
  // The threads of these streams carry no serials.
  Sync().SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
  timers->asyncManager.SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each stream brings back an object under handle 5, so each case starts with an empty table.
    HandleTableReset();
    CTestThreadable object(&events, "x", 3);
    u32 position = 0;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) { object.Persist(s); }, &position), c.want);
    if (!c.want) {
      EXPECT_EQ(position, c.bytes.size());
    }
    EXPECT_LE(object.GetThreadTableCount(), 3u);
  }
  Sync().SetSaveFormat(EThreadSaveFormat::SERIALS);
  timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);

  // A serial the manager has not handed out yet would put later schedulings
  // before it.
  auto withSerial = [&](u32 nextSerial, u32 serial) {
    // First the manager, with time 5 and its eight-byte next serial, then an object with handle 5
    // on the synchronised manager holding thread 1, due at 10, with the given serial.
    Bytes bytes = {0x05, 0x00, 0x00, 0x00, u8(nextSerial), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x05, 0x00, 0x00, 10, 0, 0, 0, 1, 0, 0, 0, u8(serial), 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF});
    return bytes;
  };
  // A next serial of 3 means 0, 1 and 2 have been handed out, so 2 is accepted and 3 is refused.
  // With a next serial of 0 none has been handed out, and even 0 is refused.
  for (const auto& [nextSerial, serial, want] :
       {std::tuple{u32{3}, u32{2}, TErrorId{nullptr}}, std::tuple{u32{3}, u32{3}, ERR_INVALIDFORMAT},
        std::tuple{u32{0}, u32{0}, ERR_INVALIDFORMAT}}) {
    SCOPED_TRACE(serial);
    HandleTableReset();
    CTestThreadable object(&events, "x", 3);
    EXPECT_EQ(Load(withSerial(nextSerial, serial),
                   [&](CVXPersistStream& s) {
                     Sync().Persist(s);
                     object.Persist(s);
                   }),
              want);
  }
  // Whatever was scheduled before a failure ended with its object.
  EXPECT_EQ(Sync().GetPool().GetBytesInUse(), 0u);
  EXPECT_EQ(timers->asyncManager.GetPool().GetBytesInUse(), 0u);
}

// Records due at one time fire in the order they were scheduled, also after
// a load that brings their owners back in another order; the load leaves the
// checksum as saved. An older save brings them back in table order.
TEST_F(ThreadTest, LoadedRecordsFireInSchedulingOrder) {
  for (const EThreadSaveFormat format : {EThreadSaveFormat::SERIALS, EThreadSaveFormat::TABLE_ORDER}) {
    const bool serials = format == EThreadSaveFormat::SERIALS;
    SCOPED_TRACE(serials ? "serials" : "table order");
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    Sync().SetSaveFormat(format);
    Bytes saved;
    Events straight;
    {
      CTestThreadable a(&Sync(), THandleKind::SYNC, &straight, "a");
      CTestThreadable b(&Sync(), THandleKind::SYNC, &straight, "b");
      // The calls alternate between the owners, so the scheduling order b1, a1, b2, a2 cannot be
      // rebuilt from the tables alone. The save is taken before anything fires, and the same
      // objects then run on to give the log to compare with.
      b.SetThread(1, 1050);
      a.SetThread(1, 1050);
      b.SetThread(2, 1050);
      a.SetThread(2, 50);
      a.RescheduleThread(*a.FindThread(2), 1050);  // moves to the back
      b.SetThread(3, 2050);                       // another lap, same bucket
      a.SetThread(3, 50);
      saved = SaveGame({&a, &b});
      timers->AdvanceTo(3000);
    }
    EXPECT_EQ(straight, (Events{"a:3@50", "a:3 done", "b:1@1050", "b:1 done", "a:1@1050", "a:1 done", "b:2@1050",
                                "b:2 done", "a:2@1050", "a:2 done", "b:3@2050", "b:3 done"}));
    const u32 savedChecksum = checksum;
    HandleTableReset();
    // The word starts at the saved value, so any scheduling done by the load that was mixed in as
    // a normal call would change it.
    u32 loadedChecksum = savedChecksum;
    timers = std::make_unique<CGameTimers>(&loadedChecksum);
    g_GameTimers = timers.get();
    Sync().SetSaveFormat(format);
    CTestThreadable a(&events, "a", 8);
    CTestThreadable b(&events, "b", 8);
    ASSERT_EQ(Load(saved,
                   [&](CVXPersistStream& stream) {
                     g_GameTimers->Persist(stream);
                     a.Persist(stream);
                     b.Persist(stream);
                   }),
              nullptr);
    EXPECT_EQ(loadedChecksum, savedChecksum);
    timers->AdvanceTo(3000);
    if (serials) {
      EXPECT_EQ(events, straight);
    } else {
      // Without serials the threads are scheduled as they are read: those of a, which is loaded
      // first, then those of b. Only ties change; 50 still comes before 1050 and 1050 before 2050.
      EXPECT_EQ(events, (Events{"a:3@50", "a:3 done", "a:1@1050", "a:1 done", "a:2@1050", "a:2 done", "b:1@1050",
                                "b:1 done", "b:2@1050", "b:2 done", "b:3@2050", "b:3 done"}));
    }
    events.clear();
  }
}

TEST_F(ThreadTest, EveryCutOfASaveFailsCleanly) {
  Bytes saved;
  {
    CTestThreadable a(&Sync(), THandleKind::SYNC, &events, "a");
    a.SetThread(1, 30);
    a.SetThread(2, 31);
    a.SuspendThread(2);
    saved = Save([&](CVXPersistStream& stream) { a.Persist(stream); });
  }
  // The loop tries each length short of the whole save, including cuts that fall exactly between
  // two threads. There the bytes read so far are complete, and only the absent end mark shows that
  // the list was cut.
  for (size_t size = 0; size < saved.size(); ++size) {
    SCOPED_TRACE(size);
    HandleTableReset();
    CTestThreadable object(&events, "x", 4);
    const Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_NE(Load(cut, [&](CVXPersistStream& s) { object.Persist(s); }), nullptr);
  }
}

TEST_F(ThreadTest, SaveAndLoadNeedTheGamesManagers) {
  // A save names a manager by its kind among the three of the published timers. This one is none
  // of them, so there is no kind to write.
  ThreadManager foreign(10, 32);
  CTestThreadable stray(&foreign, THandleKind::NONE, &events, "stray");
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { stray.Persist(s); }), ERR_WHATAMESS);

  CTestThreadable wide(&Sync(), THandleKind::NONE, &events, "wide");
  // A parameter has 32 bits in the file. This value needs 41, so saving fails instead of dropping
  // the upper bits.
  wide.SetThread(1, 5)->dwParam1 = std::uintptr_t{1} << 40;
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { wide.Persist(s); }), ERR_WHATAMESS);

  CTestThreadable late(&Sync(), THandleKind::NONE, &events, "late");
  // Written out, this time would look the same as the mark that ends the list, and a load would
  // stop there.
  late.SetThread(1, THREAD_TIME_END);
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { late.Persist(s); }), ERR_WHATAMESS);

  CTestThreadable plain(&Sync(), THandleKind::NONE, &events, "plain");
  const Bytes bytes = Save([&](CVXPersistStream& s) { plain.Persist(s); });
  // The bytes were saved while the timers were published, so they are valid, and the failure of
  // the load below comes from the absent timers alone.
  g_GameTimers = nullptr;
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { plain.Persist(s); }), ERR_WHATAMESS);
  CTestThreadable blank(&events, "blank", 2);
  EXPECT_EQ(Load(bytes, [&](CVXPersistStream& s) { blank.Persist(s); }), ERR_WHATAMESS);
  g_GameTimers = timers.get();
}

using ThreadFileTest = PersistFileFixture;

TEST_F(ThreadFileTest, DebugXmlNamesTheSchedule) {
  u32 checksum = 0;
  // This fixture has no timers of its own, so the test builds and publishes them, and clears the
  // global again before they go out of scope.
  CGameTimers timers(&checksum);
  timers.syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
  g_GameTimers = &timers;
  {
    CTestThreadable a(&timers.syncManager, THandleKind::SYNC, nullptr, "a");
    a.SetThread(3, 12)->dwParam1 = 4;
    CVXPersistStreamSaveXML stream;
    stream.Open((dir / "out").c_str());
    timers.syncManager.Persist(stream);
    a.Persist(stream);
    stream.Close();
  }
  g_GameTimers = nullptr;
  // Binary mode keeps the line ends as written. They are part of the expected text: section tags
  // end in \r\n and values in \n.
  std::ifstream in(dir / "out.debug.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The eight-byte serials appear as two 32-bit halves, low half first. The last Time is the end
  // mark 0xFFFFFFFE, printed as a signed number, hence -2.
  const std::string want =
      "<ThreadManager>\r\n<CurrentTime>0</CurrentTime>\n<nextserial>1</nextserial>\n"
      "<nextserialhigh>0</nextserialhigh>\n</ThreadManager>\r\n"
      "<Threadable>\r\n<HandleObject>\r\n<Handle>0</Handle>\n</HandleObject>\r\n"
      "<threadman>\r\n<num>0</num>\n</threadman>\r\n"
      "<Thread>\r\n<Time>12</Time>\n<id>3</id>\n<serial>0</serial>\n<serialhigh>0</serialhigh>\n</Thread>\r\n"
      "<ThreadParams>\r\n<Params>\r\n<dwParam1>4</dwParam1>\n<dwParam2>0</dwParam2>\n</Params>\r\n"
      "</ThreadParams>\r\n"
      "<Thread>\r\n<Time>-2</Time>\n</Thread>\r\n</Threadable>\r\n";
  EXPECT_EQ(text.str(), want);
}
