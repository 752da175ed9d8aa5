#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "zovm/base/CFixedSizePool.h"

class CVXThreadable;
class ThreadManager;

// The time of a suspended thread: kept in its owner's table, not on the wheel.
inline constexpr u32 THREAD_TIME_SUSPENDED = 0xFFFFFFFFu;
// Ends the list of threads in a saved threadable.
inline constexpr u32 THREAD_TIME_END = 0xFFFFFFFEu;
// Index of a record that is in no owner's table.
inline constexpr u32 THREAD_INDEX_NONE = 0xFFFFFFFFu;

// Mixed into the scheduling checksum by a suspension and a resumption. They
// are part of the network protocol: changing them breaks lockstep with older
// builds.
inline constexpr u32 THREAD_CHECKSUM_SUSPEND = 0x5EB7A3C1u;
inline constexpr u32 THREAD_CHECKSUM_RESUME = 0x9D2E46F7u;

// A thread id that every handler only reports: a test of the dispatch.
inline constexpr u32 INVALID_THREAD_ID = 0x12345678;
// The fall-through of the handlers that know every id of their objects: when
// the debug log is enabled, the line "Invalid thread ID: <id>" after the
// log's separator; the thread is otherwise ignored.
void ReportInvalidThread(u32 id);

// One timed callback ("thread") of a CVXThreadable, from its manager's pool.
struct TVXThread {
  u32 index = THREAD_INDEX_NONE;  // position in the owner's table
  u32 time = 0;                   // absolute fire time; THREAD_TIME_SUSPENDED while suspended
  // Free words of the owning class. Pointer-sized so that a class may keep an
  // address here; the default persistence writes only 32 bits of each.
  std::uintptr_t dwParam1 = 0;
  std::uintptr_t dwParam2 = 0;
  u32 id = 0;  // unique within one owner
  CVXThreadable* owner = nullptr;
  // The order of scheduling on its manager: records due at one time fire in
  // ascending serial order. Saved with the record, so a loaded schedule fires
  // as the uninterrupted one would.
  u64 serial = 0;

 private:
  friend class ThreadManager;
  // The wheel's links: the bucket the record is in, or none.
  static constexpr u32 BUCKET_NONE = 0xFFFFFFFFu;
  TVXThread* prev = nullptr;
  TVXThread* next = nullptr;
  u32 bucket = BUCKET_NONE;
};

// How a saved schedule gives the order of records due at one time.
enum class EThreadSaveFormat {
  TABLE_ORDER,  // older saves: no serials, records load in saved table order
  SERIALS,      // every record with its scheduling serial, the manager with the next one
};

// A timer wheel: scheduled records sit in bucket time % bucket count, in the
// order they were scheduled (their serials ascending), and AdvanceTo walks
// the buckets that hold records, one time unit each. Main thread only. The
// records come from the manager's own pool; the schedule is saved by the
// threadable objects, the manager keeps its current time and the next serial.
class ThreadManager {
 public:
  ThreadManager(u32 bucketCount, u32 recordsPerBlock);
  // Clear, then the pool and the buckets go. Every threadable on this manager
  // must be gone before.
  virtual ~ThreadManager();
  ThreadManager(const ThreadManager&) = delete;
  ThreadManager& operator=(const ThreadManager&) = delete;

  // Fires every record due from CurrentTime up to and including time, in time
  // order and, within one time, in scheduling order; a record scheduled for
  // the time being fired during a callback fires in the same pass. Records
  // not re-armed by their callback are taken from their owner's table,
  // reported to OnThreadDone and freed. Afterwards CurrentTime is time; a time
  // below CurrentTime only sets it. Empty buckets are passed over a word
  // of buckets at a time, and stretches of a lap or more in which nothing is
  // due at once. Returns whether any record fired.
  // Not re-entrant: callbacks must not advance their own manager.
  bool AdvanceTo(u32 time);
  // Takes a record off the wheel; a record that is not on it stays as it is.
  // When it is the record being fired, the firing loop leaves it to the caller.
  void Unlink(TVXThread& record);
  // Drops every scheduled record (taking it from its owner's table, without
  // callbacks) and gives it back to the pool. For the end of a game, after the
  // game's objects are destroyed; suspended records stay with their owners.
  void Clear();
  // Clear, then back to the state of a new manager: time 0, serials from 0,
  // the TABLE_ORDER format; the checksum target and the pool's blocks stay.
  // For a process that runs many short schedules one after another.
  void Reset();
  // The tag "ThreadManager" with "CurrentTime", then in the SERIALS format
  // the next serial as "nextserial" and "nextserialhigh" (its low and high
  // 32 bits).
  virtual void Persist(CVXPersistStream& stream);
  // The format of the saved schedule this manager and its threadables read
  // and write. Schedules saved outside a game's save (object blocks, tools)
  // keep the older TABLE_ORDER form; the game's save picks SERIALS for both of
  // its wheels, or TABLE_ORDER while it loads an older save.
  void SetSaveFormat(EThreadSaveFormat format) { saveFormat = format; }
  EThreadSaveFormat GetSaveFormat() const { return saveFormat; }

  // The word that every scheduling change is folded into, or null for none.
  void SetChecksumTarget(u32* target) { checksumTarget = target; }
  u32* GetChecksumTarget() const { return checksumTarget; }
  u32 GetBucketCount() const { return bucketCount; }
  const CFixedSizePool& GetPool() const { return pool; }

  u32 CurrentTime = 0;

 private:
  friend class CVXThreadable;

  struct TBucket {
    TVXThread* head = nullptr;
    TVXThread* tail = nullptr;
  };

  // A fresh record from the pool, or null when memory is out.
  TVXThread* AllocRecord();
  void FreeRecord(TVXThread& record);
  // Appends the record to bucket time % bucket count with the next serial. A
  // record added to the bucket being fired while the walk stands at its end
  // is visited next.
  void Insert(TVXThread& record);
  // Puts a loaded record with its saved serial into its bucket in serial
  // order (not during a walk).
  void InsertLoaded(TVXThread& record);
  void Erase(TVXThread& record);
  void Mix(u32 value);
  // The earliest time in from..to at which a record on the wheel is due, or
  // to + 1 when none is.
  u64 NextDue(u64 from, u64 to) const;
  // The first bucket from index on (not wrapping) that holds a record, or
  // bucketCount when none does.
  u32 NextOccupied(u32 index) const;

  CFixedSizePool pool;
  std::unique_ptr<TBucket[]> buckets;
  // One bit per bucket, set while the bucket holds a record: an advance
  // passes over empty buckets a word at a time.
  std::unique_ptr<u64[]> occupied;
  u32 bucketCount = 0;
  TVXThread* firing = nullptr;      // the record in its OnThread, or null
  TVXThread* cursor = nullptr;      // the next record of the walk
  u32 firingBucket = 0;             // bucketCount when no walk is running
  u32* checksumTarget = nullptr;
  u64 nextSerial = 0;
  EThreadSaveFormat saveFormat = EThreadSaveFormat::TABLE_ORDER;
};

// How a CVXThreadable takes its handle.
enum class THandleKind {
  NONE,   // no handle
  SYNC,   // a synchronised handle (the same on every machine)
  ASYNC,  // a local handle
};

// The base of every object with timed callbacks. Each thread has an id chosen
// by the class; the object keeps its records in a table of GetThreadCount
// entries, allocated by AllocThreadSlots before the first thread (or by a
// load). An object has at most one thread per id; "now" is the manager's
// CurrentTime. Scheduling changes are mixed into the manager's checksum.
class CVXThreadable : public CHandleObject {
  ZV_CLASS(CVXThreadable, CHandleObject)

 public:
  // The blank object of a load: no handle, no manager, no table.
  CVXThreadable() = default;
  CVXThreadable(ThreadManager* manager, THandleKind handleKind);
  // Kills every thread (the base OnThreadDone runs), frees the table; the
  // handle goes with CHandleObject.
  ~CVXThreadable() override;

  // The section "Threadable": the handle, the manager kind of the running
  // game's timers (0 synchronised, 1 asynchronous, 2 real-time) and, except
  // for real-time objects, every thread in table order with its time, id,
  // (in the SERIALS format of the manager) its serial, and parameters, ended
  // by the time -2. Saving on another manager, or without a running game,
  // throws WHATAMESS. Loading throws INVALIDFORMAT for another kind, for more
  // threads than GetThreadCount, for an id given twice or for a serial not
  // below the manager's next one. A load schedules without touching the
  // checksum: the saved checksum already holds those schedulings.
  void Persist(CVXPersistStream& stream) override;

  // A thread fell due. It may re-arm the record (RescheduleThread..., or
  // SetThread of its id); otherwise the record ends after the call.
  virtual void OnThread(TVXThread& thread) {}
  // How many threads the class has at most: the size of the table.
  virtual u32 GetThreadCount() { return 0; }
  // The record is about to go back to the pool, after it fired or was killed.
  virtual void OnThreadDone(TVXThread& thread) {}
  // The tag "Params" with "dwParam1" and "dwParam2" as 32-bit integers.
  // Saving a parameter that does not fit 32 bits throws WHATAMESS.
  virtual void PersistThreadParams(CVXPersistStream& stream, TVXThread& thread);

  // The table of GetThreadCount entries; once, before the first thread.
  void AllocThreadSlots();
  // Schedules thread id at an absolute time, moving the record that already
  // has the id; a new record has parameters 0. Null when memory is out.
  TVXThread* SetThread(u32 id, u32 time);
  TVXThread* SetThreadDelay(u32 id, u32 delay);
  // Moves one of this object's records (scheduled or suspended) to a time.
  TVXThread* RescheduleThread(TVXThread& thread, u32 time);
  TVXThread* RescheduleThreadDelay(TVXThread& thread, u32 delay);
  // Removes the thread with this id (OnThreadDone, then freed); an id without
  // a thread only changes the checksum.
  void KillThread(u32 id);
  // Removes every thread in table order; returns how many there were.
  u32 KillAllThreads();
  TVXThread* FindThread(u32 id) const;
  // Keeps the thread in the table but off the wheel. Null for an unknown id.
  TVXThread* SuspendThread(u32 id);
  // Puts the thread back at now + delay (a thread still scheduled is moved).
  // Null for an unknown id.
  TVXThread* ResumeThread(u32 id, u32 delay);
  bool IsThreadSuspended(u32 id) const;
  // 1 with the smallest id of first..last that no thread of the object has
  // in *out; 0 (nothing written) when all are used or the range is empty.
  int FindFreeThreadId(u32* out, u32 first, u32 last) const;

  ThreadManager* GetThreadManager() const { return manager; }
  u32 GetThreadTableCount() const { return threadCount; }
  // The record in table slot n (below the table count).
  TVXThread* GetThreadAt(u32 n) const { return threads[n]; }

 private:
  friend class ThreadManager;

  // Takes the record out of the table: the last entry moves into its slot.
  void RemoveFromTable(TVXThread& thread);
  // The record leaves the wheel and the table, OnThreadDone runs, it is freed.
  void EndThread(TVXThread& thread);
  // Unlinks, sets the time and inserts (a suspension time only unlinks).
  void Place(TVXThread& thread, u32 time);
  // A new record of the table for id, off the wheel; null when memory is out.
  TVXThread* AddRecord(u32 id);
  // Reads one saved thread after its tag; false at the end mark.
  bool LoadThread(CVXPersistStream& stream);
  // Folds rol1(S) ^ value into the checksum.
  void Mix(u32 value) { manager->Mix(value); }
  u32 Now() const { return manager->CurrentTime; }

  std::unique_ptr<TVXThread*[]> threads;
  u32 threadCount = 0;
  u32 threadCapacity = 0;
  ThreadManager* manager = nullptr;
};
