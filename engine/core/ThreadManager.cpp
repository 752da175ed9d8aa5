#include "engine/core/ThreadManager.h"

#include <bit>
#include <bitset>
#include <new>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "zovm/base/Assert.h"
#include "zovm/base/SyncHash.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Ranges up to this size are searched with a table of the ids in use.
constexpr u32 FREE_ID_TABLE_SIZE = 1024;

// The stream's end mark and suspension mark as the signed integers it holds.
constexpr i32 SAVED_TIME_END = -2;

constexpr u32 OCCUPIED_WORD_BITS = 64;

u32 OccupiedWords(u32 bucketCount) { return (bucketCount + OCCUPIED_WORD_BITS - 1) / OCCUPIED_WORD_BITS; }

}  // namespace

// ---------------------------------------------------------------- ThreadManager

ThreadManager::ThreadManager(u32 newBucketCount, u32 recordsPerBlock)
    : buckets(std::make_unique<TBucket[]>(newBucketCount)),
      occupied(std::make_unique<u64[]>(OccupiedWords(newBucketCount))),
      bucketCount(newBucketCount),
      firingBucket(newBucketCount) {
  ZV_ASSERT(newBucketCount > 0);
  pool.SetParams(sizeof(TVXThread), recordsPerBlock);
}

ThreadManager::~ThreadManager() { Clear(); }

TVXThread* ThreadManager::AllocRecord() {
  void* memory = pool.Alloc(sizeof(TVXThread));
  return memory ? new (memory) TVXThread{} : nullptr;
}

void ReportInvalidThread(u32 id) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("%s", LOG_SEPARATOR);
  log.PrintLine("Invalid thread ID: %d", static_cast<int>(id));
}

void ThreadManager::FreeRecord(TVXThread& record) {
  // The latest serial goes back when its record goes: a schedule made and
  // dropped again (an object that starts its threads and then loads its
  // saved ones) leaves the counter as it was, and the order of the others
  // is untouched.
  if (record.serial + 1 == nextSerial) --nextSerial;
  record.~TVXThread();
  pool.Free(&record);
}

void ThreadManager::Insert(TVXThread& record) {
  ZV_ASSERT(record.bucket == TVXThread::BUCKET_NONE);
  const u32 index = record.time % bucketCount;
  TBucket& bucket = buckets[index];
  record.serial = nextSerial++;
  record.bucket = index;
  record.prev = bucket.tail;
  record.next = nullptr;
  if (bucket.tail) {
    bucket.tail->next = &record;
  } else {
    bucket.head = &record;
    occupied[index / OCCUPIED_WORD_BITS] |= u64{1} << (index % OCCUPIED_WORD_BITS);
  }
  bucket.tail = &record;
  // The walk of this bucket has passed its last record: the new one is
  // visited next, so a record scheduled for the time being fired fires now.
  if (index == firingBucket && !cursor) cursor = &record;
}

void ThreadManager::InsertLoaded(TVXThread& record) {
  ZV_ASSERT(record.bucket == TVXThread::BUCKET_NONE && firingBucket == bucketCount);
  const u32 index = record.time % bucketCount;
  TBucket& bucket = buckets[index];
  // Loads come in object order, mostly not far from serial order: search
  // from the back for the last record scheduled before this one.
  TVXThread* before = bucket.tail;
  while (before && before->serial > record.serial) before = before->prev;
  record.bucket = index;
  record.prev = before;
  record.next = before ? before->next : bucket.head;
  (record.next ? record.next->prev : bucket.tail) = &record;
  (before ? before->next : bucket.head) = &record;
  occupied[index / OCCUPIED_WORD_BITS] |= u64{1} << (index % OCCUPIED_WORD_BITS);
}

void ThreadManager::Erase(TVXThread& record) {
  TBucket& bucket = buckets[record.bucket];
  if (cursor == &record) cursor = record.next;
  (record.prev ? record.prev->next : bucket.head) = record.next;
  (record.next ? record.next->prev : bucket.tail) = record.prev;
  if (!bucket.head) occupied[record.bucket / OCCUPIED_WORD_BITS] &= ~(u64{1} << (record.bucket % OCCUPIED_WORD_BITS));
  record.prev = nullptr;
  record.next = nullptr;
  record.bucket = TVXThread::BUCKET_NONE;
}

void ThreadManager::Unlink(TVXThread& record) {
  if (firing == &record) firing = nullptr;
  if (record.bucket != TVXThread::BUCKET_NONE) Erase(record);
}

void ThreadManager::Mix(u32 value) {
  if (checksumTarget) *checksumTarget = MixSyncWord(*checksumTarget, value);
}

bool ThreadManager::AdvanceTo(u32 time) {
  ZV_ASSERT(firingBucket == bucketCount);  // not from inside a callback
  bool fired = false;
  // 64 bits so that advancing to 0xFFFFFFFF ends.
  for (u64 now = CurrentTime; now <= time; ++now) {
    // A stretch of a lap or more (a loaded time far ahead, a long pause):
    // units where nothing is due fire nothing, so go straight to the next
    // due record. Finding it costs one lap's walk, so this is never slower
    // than walking, and a saved time cannot make an advance run for ages.
    if (time - now >= bucketCount) {
      now = NextDue(now, time);
      if (now > time) break;
    } else if (const u32 index = static_cast<u32>(now % bucketCount); !buckets[index].head) {
      // Empty buckets fire nothing: on to the next one that holds a record.
      u32 next = NextOccupied(index);
      if (next == bucketCount) {
        next = NextOccupied(0);
        if (next == bucketCount) break;  // nothing on the wheel
        next += bucketCount;             // in the next lap
      }
      now += next - index;
      if (now > time) break;
    }
    CurrentTime = static_cast<u32>(now);
    firingBucket = CurrentTime % bucketCount;
    cursor = buckets[firingBucket].head;
    while (cursor) {
      TVXThread* record = cursor;
      cursor = record->next;
      // Records of a later lap wait for their time.
      if (record->time != CurrentTime) continue;
      firing = record;
      record->owner->OnThread(*record);
      // Re-armed, suspended or killed during the callback: Unlink cleared
      // firing and the record belongs to whoever moved it.
      if (firing == record) {
        firing = nullptr;
        record->owner->EndThread(*record);
      }
      fired = true;
    }
  }
  CurrentTime = time;
  firing = nullptr;
  cursor = nullptr;
  firingBucket = bucketCount;
  return fired;
}

u32 ThreadManager::NextOccupied(u32 index) const {
  if (index >= bucketCount) return bucketCount;
  const u32 words = OccupiedWords(bucketCount);
  u32 word = index / OCCUPIED_WORD_BITS;
  u64 bits = occupied[word] & (~u64{0} << (index % OCCUPIED_WORD_BITS));
  while (!bits) {
    if (++word == words) return bucketCount;
    bits = occupied[word];
  }
  return word * OCCUPIED_WORD_BITS + static_cast<u32>(std::countr_zero(bits));
}

u64 ThreadManager::NextDue(u64 from, u64 to) const {
  u64 next = to + 1;
  for (u32 index = NextOccupied(0); index < bucketCount; index = NextOccupied(index + 1)) {
    for (const TVXThread* record = buckets[index].head; record; record = record->next) {
      if (record->time >= from && record->time < next) next = record->time;
    }
  }
  return next;
}

void ThreadManager::Clear() {
  firing = nullptr;
  cursor = nullptr;
  // Only the buckets that hold records: a wheel is mostly empty.
  for (u32 index = NextOccupied(0); index < bucketCount; index = NextOccupied(index + 1)) {
    while (TVXThread* record = buckets[index].head) {
      Erase(*record);
      if (record->owner) record->owner->RemoveFromTable(*record);
      FreeRecord(*record);
    }
  }
}

void ThreadManager::Reset() {
  Clear();
  CurrentTime = 0;
  nextSerial = 0;
  saveFormat = EThreadSaveFormat::TABLE_ORDER;
}

void ThreadManager::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "ThreadManager");
  i32 currentTime = static_cast<i32>(CurrentTime);
  stream.PersistInt(currentTime, "CurrentTime");
  if (stream.loading) CurrentTime = static_cast<u32>(currentTime);
  if (saveFormat != EThreadSaveFormat::SERIALS) return;
  u32 low = static_cast<u32>(nextSerial);
  u32 high = static_cast<u32>(nextSerial >> 32);
  stream.PersistUInt(low, "nextserial");
  stream.PersistUInt(high, "nextserialhigh");
  if (stream.loading) nextSerial = u64{high} << 32 | low;
}

// ---------------------------------------------------------------- CVXThreadable

CVXThreadable::CVXThreadable(ThreadManager* newManager, THandleKind handleKind) : manager(newManager) {
  if (handleKind == THandleKind::SYNC) HandleAllocSync(&handle, this);
  if (handleKind == THandleKind::ASYNC) HandleAllocAsync(&handle, this);
}

CVXThreadable::~CVXThreadable() {
  if (manager) KillAllThreads();
}

void CVXThreadable::AllocThreadSlots() {
  ZV_ASSERT(threadCount == 0);
  threadCapacity = GetThreadCount();
  threads = std::make_unique<TVXThread*[]>(threadCapacity);
}

void CVXThreadable::RemoveFromTable(TVXThread& thread) {
  const u32 index = thread.index;
  thread.index = THREAD_INDEX_NONE;
  if (index >= threadCount || threads[index] != &thread) return;
  TVXThread* last = threads[--threadCount];
  threads[index] = last;
  last->index = index;
}

void CVXThreadable::EndThread(TVXThread& thread) {
  RemoveFromTable(thread);
  manager->Unlink(thread);
  OnThreadDone(thread);
  manager->FreeRecord(thread);
}

void CVXThreadable::Place(TVXThread& thread, u32 time) {
  manager->Unlink(thread);
  thread.time = time;
  if (time != THREAD_TIME_SUSPENDED) manager->Insert(thread);
}

TVXThread* CVXThreadable::SetThread(u32 id, u32 time) {
  ZV_ASSERT(manager);
  Mix(Now() ^ handle ^ id ^ time);
  if (TVXThread* thread = FindThread(id)) {
    Place(*thread, time);
    return thread;
  }
  TVXThread* thread = AddRecord(id);
  if (!thread) return nullptr;
  Place(*thread, time);
  return thread;
}

TVXThread* CVXThreadable::AddRecord(u32 id) {
  // The class promised at most GetThreadCount ids and a table before the
  // first thread: a record outside the table would outlive its owner.
  ZV_ASSERT(threadCount < threadCapacity);
  TVXThread* thread = manager->AllocRecord();
  if (!thread) return nullptr;
  thread->id = id;
  thread->owner = this;
  thread->index = threadCount;
  threads[threadCount++] = thread;
  return thread;
}

TVXThread* CVXThreadable::SetThreadDelay(u32 id, u32 delay) { return SetThread(id, Now() + delay); }

TVXThread* CVXThreadable::RescheduleThread(TVXThread& thread, u32 time) {
  ZV_ASSERT(thread.owner == this);
  Mix(Now() ^ thread.id ^ handle ^ time);
  Place(thread, time);
  return &thread;
}

TVXThread* CVXThreadable::RescheduleThreadDelay(TVXThread& thread, u32 delay) {
  return RescheduleThread(thread, Now() + delay);
}

void CVXThreadable::KillThread(u32 id) {
  ZV_ASSERT(manager);
  Mix(Now() ^ handle ^ id);
  if (TVXThread* thread = FindThread(id)) EndThread(*thread);
}

u32 CVXThreadable::KillAllThreads() {
  const u32 former = threadCount;
  while (threadCount > 0) {
    TVXThread& thread = *threads[0];
    // The rest keep their table order: they end in that order.
    for (u32 n = 1; n < threadCount; ++n) {
      threads[n - 1] = threads[n];
      threads[n - 1]->index = n - 1;
    }
    --threadCount;
    thread.index = THREAD_INDEX_NONE;
    manager->Unlink(thread);
    OnThreadDone(thread);
    manager->FreeRecord(thread);
  }
  return former;
}

TVXThread* CVXThreadable::FindThread(u32 id) const {
  for (u32 n = 0; n < threadCount; ++n) {
    if (threads[n]->id == id) return threads[n];
  }
  return nullptr;
}

TVXThread* CVXThreadable::SuspendThread(u32 id) {
  TVXThread* thread = FindThread(id);
  if (!thread) return nullptr;
  Mix(Now() ^ handle ^ id ^ THREAD_CHECKSUM_SUSPEND);
  Place(*thread, THREAD_TIME_SUSPENDED);
  return thread;
}

TVXThread* CVXThreadable::ResumeThread(u32 id, u32 delay) {
  TVXThread* thread = FindThread(id);
  if (!thread) return nullptr;
  const u32 now = Now();
  Mix(handle ^ now ^ (now + delay) ^ id ^ THREAD_CHECKSUM_RESUME);
  Place(*thread, now + delay);
  return thread;
}

bool CVXThreadable::IsThreadSuspended(u32 id) const {
  const TVXThread* thread = FindThread(id);
  return thread && thread->time == THREAD_TIME_SUSPENDED;
}

int CVXThreadable::FindFreeThreadId(u32* out, u32 first, u32 last) const {
  if (first > last) return 0;
  const u64 span = u64{last} - first + 1;
  if (span <= FREE_ID_TABLE_SIZE) {
    std::bitset<FREE_ID_TABLE_SIZE> used;
    for (u32 n = 0; n < threadCount; ++n) {
      const u32 id = threads[n]->id;
      if (id >= first && id <= last) used.set(id - first);
    }
    for (u32 n = 0; n < span; ++n) {
      if (used.test(n)) continue;
      *out = first + n;
      return 1;
    }
    return 0;
  }
  // Only threadCount ids can be taken, so this ends within threadCount + 1 candidates.
  for (u64 candidate = first; candidate <= last; ++candidate) {
    if (FindThread(static_cast<u32>(candidate))) continue;
    *out = static_cast<u32>(candidate);
    return 1;
  }
  return 0;
}

void CVXThreadable::PersistThreadParams(CVXPersistStream& stream, TVXThread& thread) {
  CVXPersistTag tag(stream, "Params");
  i32 param1 = 0;
  i32 param2 = 0;
  if (!stream.loading) {
    // A class that keeps wider values here persists them itself.
    if (thread.dwParam1 > 0xFFFFFFFFu || thread.dwParam2 > 0xFFFFFFFFu) throw CVXPersistException(ERR_WHATAMESS);
    param1 = static_cast<i32>(static_cast<u32>(thread.dwParam1));
    param2 = static_cast<i32>(static_cast<u32>(thread.dwParam2));
  }
  stream.PersistInt(param1, "dwParam1");
  stream.PersistInt(param2, "dwParam2");
  if (stream.loading) {
    thread.dwParam1 = static_cast<u32>(param1);
    thread.dwParam2 = static_cast<u32>(param2);
  }
}

void CVXThreadable::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Threadable");
  CHandleObject::Persist(stream);

  u8 kind = 0;
  if (!stream.loading) {
    if (!g_GameTimers || !g_GameTimers->GetKind(manager, kind)) throw CVXPersistException(ERR_WHATAMESS);
  }
  {
    CVXPersistTag tag(stream, "threadman");
    stream.PersistUChar(kind, "num");
  }

  if (!stream.loading) {
    if (kind == THREAD_MANAGER_REALTIME) return;
    for (u32 n = 0; n < threadCount; ++n) {
      TVXThread& thread = *threads[n];
      // That time would read back as the end of the list.
      if (thread.time == THREAD_TIME_END) throw CVXPersistException(ERR_WHATAMESS);
      {
        CVXPersistTag tag(stream, "Thread");
        i32 time = static_cast<i32>(thread.time);
        i32 id = static_cast<i32>(thread.id);
        stream.PersistInt(time, "Time");
        stream.PersistInt(id, "id");
        if (manager->GetSaveFormat() == EThreadSaveFormat::SERIALS) {
          u32 low = static_cast<u32>(thread.serial);
          u32 high = static_cast<u32>(thread.serial >> 32);
          stream.PersistUInt(low, "serial");
          stream.PersistUInt(high, "serialhigh");
        }
      }
      CVXPersistSection params(stream, "ThreadParams");
      PersistThreadParams(stream, thread);
    }
    CVXPersistTag tag(stream, "Thread");
    i32 end = SAVED_TIME_END;
    stream.PersistInt(end, "Time");
    return;
  }

  ThreadManager* loaded = g_GameTimers ? g_GameTimers->GetManager(kind) : nullptr;
  if (kind > THREAD_MANAGER_REALTIME) throw CVXPersistException(ERR_INVALIDFORMAT);
  if (!loaded) throw CVXPersistException(ERR_WHATAMESS);
  if (manager) KillAllThreads();
  manager = loaded;
  threadCount = 0;
  threadCapacity = GetThreadCount();
  threads = std::make_unique<TVXThread*[]>(threadCapacity);
  if (kind == THREAD_MANAGER_REALTIME) return;

  // Every thread takes a table slot or fails the load, so the table bounds
  // what the stream can make.
  while (LoadThread(stream)) {
  }
}

bool CVXThreadable::LoadThread(CVXPersistStream& stream) {
  const bool serials = manager->GetSaveFormat() == EThreadSaveFormat::SERIALS;
  i32 time = 0;
  i32 id = 0;
  u32 low = 0;
  u32 high = 0;
  {
    CVXPersistTag tag(stream, "Thread");
    stream.PersistInt(time, "Time");
    if (time == SAVED_TIME_END) return false;
    stream.PersistInt(id, "id");
    if (serials) {
      stream.PersistUInt(low, "serial");
      stream.PersistUInt(high, "serialhigh");
    }
  }
  const u32 threadId = static_cast<u32>(id);
  if (threadCount >= threadCapacity || FindThread(threadId)) throw CVXPersistException(ERR_INVALIDFORMAT);
  const u64 serial = u64{high} << 32 | low;
  // Later schedulings must come after every loaded one.
  if (serials && serial >= manager->nextSerial) throw CVXPersistException(ERR_INVALIDFORMAT);
  TVXThread* thread = AddRecord(threadId);
  if (!thread) throw CVXPersistException(ERR_ALLOCFAIL);
  // The saved checksum already holds these schedulings: the load mixes
  // nothing, so a loaded game's hashes go on as the uninterrupted run's.
  thread->time = static_cast<u32>(time);
  if (serials) thread->serial = serial;
  if (thread->time != THREAD_TIME_SUSPENDED) {
    if (serials) {
      manager->InsertLoaded(*thread);
    } else {
      // An older save: its table order is the order of scheduling.
      manager->Insert(*thread);
    }
  }
  CVXPersistSection params(stream, "ThreadParams");
  PersistThreadParams(stream, *thread);
  return true;
}
