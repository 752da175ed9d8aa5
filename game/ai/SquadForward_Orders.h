#pragma once
// Stand-in for the squads, the army and the squad list pool while their own
// headers are written (TVXSquad.h, CVXArmy.h, AIShared.h): the persistent
// shells of classes 61 and 63 with the members the order queue reads and
// sets, and the few functions it calls, under their own names. Those headers
// replace this file.

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXPlayer.h"

class TVXSquad;

// A player's army: its squads, index = the squad's index. Class number 61.
class CVXArmy : public CVXPersistent {
  ZV_CLASS(CVXArmy, CVXPersistent)

 public:
  CVXArmy() = default;
  // Nothing of its own is saved yet.
  void Persist(CVXPersistStream& stream) override;

  std::vector<std::unique_ptr<TVXSquad>> Squads;
};

// One squad of an AI. Class number 63.
class TVXSquad : public CVXThreadable {
  ZV_CLASS(TVXSquad, CVXThreadable)

 public:
  TVXSquad() = default;
  TVXSquad(ThreadManager* wheel, THandleKind handleKind) : CVXThreadable(wheel, handleKind) {}
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 40 runs the squad's update step; any other id is reported.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // The squad's update (the AI fills it in); until then it does nothing.
  virtual void UpdateStep(TVXThread& thread);

  u16 SrcGAIKA = 0;
  u16 GAIKAIn = 0;
  u16 DestGAIKA = 0;
  // The squad's entry in its player's order queue, -1 none.
  i16 Order = -1;
  u16 Id = 0;
  ObjList Units;
};

// The squad of a player's army; null without an army and for an index past
// its squads.
inline TVXSquad* GetPlayerSquad(i32 player, i32 index) {
  CVXPlayer* record = g_GamePlayers->PlayerOfIndex(player);
  auto* army = record ? ObjectCast<CVXArmy>(record->army.get()) : nullptr;
  if (!army || index < 0 || static_cast<size_t>(index) >= army->Squads.size()) return nullptr;
  return army->Squads[static_cast<size_t>(index)].get();
}

// Moves a squad's registration between destination areas; 0 stands for its
// DestGAIKA. The areas' squad lists come with the global AI's bookkeeping.
inline void AIChangeSquadDest(u16 squad, u16 oldGAIKA, u16 newGAIKA) {
  (void)squad;
  (void)oldGAIKA;
  (void)newGAIKA;
}

// The squad list pool: 1024 lists of squad words; a SquadList script value
// is a slot index, -1 none.
inline std::array<std::unique_ptr<std::deque<u32>>, 1024>& SquadListSlots() {
  static std::array<std::unique_ptr<std::deque<u32>>, 1024> slots;
  return slots;
}
inline i32 SquadListAlloc() {
  auto& slots = SquadListSlots();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = std::make_unique<std::deque<u32>>();
      return static_cast<i32>(i);
    }
  }
  return -1;
}
inline void SquadListAdd(i32 index, u32 squad) {
  if (index >= 0 && index < 1024 && SquadListSlots()[static_cast<size_t>(index)]) {
    SquadListSlots()[static_cast<size_t>(index)]->push_back(squad);
  }
}
inline void SquadListFree(i32 index) {
  if (index >= 0 && index < 1024) SquadListSlots()[static_cast<size_t>(index)].reset();
}
