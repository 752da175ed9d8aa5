/*
 * Counts entries to a recursive mutex after it is taken and before it is given back; init and
 * delete leave the mutex to its own constructor and destructor.
 */
#include "zovm/os/CriticalSection.h"

// constinit: ready before any static constructor allocates.
constinit TCriticalSection g_MemoryLock;

void CriticalSectionInit(TCriticalSection& lock) { lock.depth = 0; }

void CriticalSectionEnter(TCriticalSection& lock) {
  lock.mutex.lock();
  ++lock.depth;
}

int CriticalSectionLeave(TCriticalSection& lock) {
  --lock.depth;
  lock.mutex.unlock();
  return 0;
}

void CriticalSectionDelete(TCriticalSection& lock) { (void)lock; }
