#pragma once

#include "engine/core/ThreadManager.h"

// The kinds of the running game's thread managers, as saved threadables name
// them.
enum TThreadManagerKind : u8 {
  THREAD_MANAGER_SYNC = 0,       // synchronised: saved, feeds the checksum
  THREAD_MANAGER_ASYNC = 1,      // local to one machine, saved
  THREAD_MANAGER_REALTIME = 2,   // local, never saved
};

// The three thread managers of a running game. The game owns one and
// publishes it through g_GameTimers while it runs; threadables find their
// manager through it when they are saved and loaded. Main thread only.
class CGameTimers {
 public:
  static constexpr u32 BUCKET_COUNT = 1000;
  static constexpr u32 RECORDS_PER_BLOCK = 32;

  // checksum: the game's synchronisation word that the synchronised manager
  // folds its scheduling changes into (the game zeroes it when it starts);
  // null for none. The word must outlive this object.
  explicit CGameTimers(u32* checksum);
  CGameTimers(const CGameTimers&) = delete;
  CGameTimers& operator=(const CGameTimers&) = delete;

  // Advances the three managers to the game time of the new tick; returns
  // whether any thread fired.
  bool AdvanceTo(u32 time);
  // The synchronised, then the asynchronous manager (a saved game's part).
  void Persist(CVXPersistStream& stream);
  // Drops every scheduled thread of the three, when the world is destroyed.
  void Clear();
  // Each manager back to the state of a new one (ThreadManager::Reset).
  void Reset();

  // The manager of a kind, or null for another value.
  ThreadManager* GetManager(u8 kind);
  // The kind of one of the three managers; false for any other manager.
  bool GetKind(const ThreadManager* manager, u8& kind) const;

  ThreadManager syncManager{BUCKET_COUNT, RECORDS_PER_BLOCK};
  ThreadManager asyncManager{BUCKET_COUNT, RECORDS_PER_BLOCK};
  ThreadManager realTimeManager{BUCKET_COUNT, RECORDS_PER_BLOCK};
};

// The running game's managers, null when no game runs. Set by the game when it
// is constructed and cleared when it goes.
extern CGameTimers* g_GameTimers;
