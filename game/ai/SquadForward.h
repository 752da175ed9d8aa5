#pragma once
// The squad as the AI's shared routines and the squad list functions use it,
// until the squads and the army have their own files: the class with the
// members those routines read, the lookup of a squad by its word, and the
// strength of the squads an area holds. Squads live in a table per player
// here; the army will own them.

#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/queries/ObjList.h"

class CVXUnit;

// Squad flags.
inline constexpr u16 SQUAD_FLAG_NOAI = 1;
inline constexpr u16 SQUAD_FLAG_PEACEFUL = 4;
inline constexpr u16 SQUAD_FLAG_LOCKED = 8;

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
  // The destination of the squad's order in its player's order queue; 0
  // while the queue keeps no squad orders.
  u16 GetOrderDest() const { return 0; }

  i32 Eval = 0;
  u16 SrcGAIKA = 0;
  u16 GAIKAIn = 0;
  u16 DestGAIKA = 0;
  i16 Order = -1;
  u16 Flags = 0;
  u16 Id = 0;
  ObjList Units;

  ObjList members;
  i32 id = 0;
  THandle target = HANDLE_NONE;
};

// The squads of each player (0-based), by index.
inline std::vector<std::unique_ptr<TVXSquad>> g_SquadTable[16];

// The squad of a player (0-15) by index; null for another player or an
// index past the player's squads.
inline TVXSquad* GetPlayerSquad(i32 player, i32 index) {
  if (player < 0 || player >= 16 || index < 0) return nullptr;
  auto& squads = g_SquadTable[player];
  return static_cast<size_t>(index) < squads.size() ? squads[static_cast<size_t>(index)].get() : nullptr;
}

// The squad of a unit: null when its squad word is 0. (Defined with the
// shared routines, AIShared.cpp, until the squads have their own source.)
TVXSquad* GetUnitSquad(const CVXUnit* unit);

// Adds to sum the Eval of every squad registered in area g whose player
// stands in a relation of relationMask to player p (-1: every squad passes)
// and whose relation to the area (1 coming, 2 leaving, 4 staying) is in
// kindMask; peaceful squads only with keepPeaceful. Answers 0.
i32 SumGAIKASquadEval(u16 g, i64& sum, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful);
