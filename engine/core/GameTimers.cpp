/*
 * Drives the three thread managers of a running game as one unit. AdvanceTo, Clear and Reset reach
 * all three, while Persist leaves out the real-time one. GetManager and GetKind are inverses,
 * turning a manager into a number that can be saved and back.
 */
#include "engine/core/GameTimers.h"

#include "engine/core/SyncGameTime.h"

#include "zovm/base/SyncGuard.h"

CGameTimers* g_GameTimers = nullptr;

u32 SyncGameTime() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }

// Only the synchronised manager feeds the checksum; the others are local to one machine.
CGameTimers::CGameTimers(u32* checksum) { syncManager.SetChecksumTarget(checksum); }

bool CGameTimers::AdvanceTo(u32 time) {
  // Each result is stored first: calling inside the || would skip the later managers once one had
  // fired.
  const bool syncFired = syncManager.AdvanceTo(time);
  const bool asyncFired = asyncManager.AdvanceTo(time);
  const bool realTimeFired = realTimeManager.AdvanceTo(time);
  return syncFired || asyncFired || realTimeFired;
}

void CGameTimers::Persist(CVXPersistStream& stream) {
  // Loading runs through the same calls, so this order is part of the saved format.
  syncManager.Persist(stream);
  asyncManager.Persist(stream);
}

void CGameTimers::Clear() {
  syncManager.Clear();
  asyncManager.Clear();
  realTimeManager.Clear();
}

void CGameTimers::Reset() {
  syncManager.Reset();
  asyncManager.Reset();
  realTimeManager.Reset();
}

ThreadManager* CGameTimers::GetManager(u8 kind) {
  switch (kind) {
    case THREAD_MANAGER_SYNC:
      return &syncManager;
    case THREAD_MANAGER_ASYNC:
      return &asyncManager;
    case THREAD_MANAGER_REALTIME:
      return &realTimeManager;
    default:
      return nullptr;
  }
}

bool CGameTimers::GetKind(const ThreadManager* manager, u8& kind) const {
  if (manager == &syncManager) {
    kind = THREAD_MANAGER_SYNC;
  } else if (manager == &asyncManager) {
    kind = THREAD_MANAGER_ASYNC;
  } else if (manager == &realTimeManager) {
    kind = THREAD_MANAGER_REALTIME;
  } else {
    return false;
  }
  return true;
}
