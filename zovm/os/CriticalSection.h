#pragma once

#include <mutex>

// The engine's lock record: a re-entrant lock and the number of entries not yet
// left (diagnostics only; changed only while the lock is held).
struct TCriticalSection {
  std::recursive_mutex mutex;
  int depth = 0;
};

void CriticalSectionInit(TCriticalSection& lock);
void CriticalSectionEnter(TCriticalSection& lock);
int CriticalSectionLeave(TCriticalSection& lock);
void CriticalSectionDelete(TCriticalSection& lock);

// Scoped enter/leave.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(TCriticalSection& lock) : lock_(lock) { CriticalSectionEnter(lock_); }
  ~CCriticalSectionLock() { CriticalSectionLeave(lock_); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  TCriticalSection& lock_;
};

// The one process-wide lock around the heap pool, the memory-handle table and
// positioned file transfers. Constant-initialised, so it exists before main.
extern TCriticalSection g_MemoryLock;
