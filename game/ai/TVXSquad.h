#pragma once
// The squads of the computer players: groups of one player's units that the
// AI moves and fights with as one. A squad is named everywhere by its squad
// word (bits 0-3 the 0-based player, bits 4-15 its index in the player's
// army; 0 none); every unit keeps the word of its squad. Each squad with
// units looks around on a timer of its own (thread 40) and keeps the enemy
// and other foreign objects its units see.

#include <deque>

#include "engine/core/ThreadManager.h"
#include "engine/world/Geometry.h"
#include "game/queries/ObjList.h"

class CVXArmy;
class CVXUnit;

inline constexpr u32 SQUAD_THREAD_ID = 40;
// Squad flags.
inline constexpr u16 SF_NOAI = 1;
inline constexpr u16 SF_ADVCHOOSER = 2;
inline constexpr u16 SF_PEACEFUL = 4;
inline constexpr u16 SF_LOCKED = 8;
inline constexpr u16 SF_WANTDRUIDS = 16;
// A squad word holds twelve bits of index: an army never has more squads.
inline constexpr u32 SQUAD_INDEX_LIMIT = 4096;
// The look interval when the game-play constants have no positive "SquadLookIvl".
inline constexpr i32 SQUAD_LOOK_DEFAULT = 1000;

inline u16 MakeSquadWord(i32 player, u32 index) { return static_cast<u16>((index << 4) | (static_cast<u32>(player) & 15)); }
inline i32 SquadWordPlayer(u32 word) { return static_cast<i32>(word & 15); }
inline u32 SquadWordIndex(u32 word) { return (word & 0xFFFF) >> 4; }

// The look interval every squad shares, read by each new squad from the
// game-play constants ("GamePlay", "SquadLookIvl").
i32 GetSquadLookIvl();

// One squad. Class number 63; no handle; made and owned by a CVXArmy.
class TVXSquad : public CVXThreadable {
  ZV_CLASS(TVXSquad, CVXThreadable)

 public:
  // The blank object of a load.
  TVXSquad() = default;
  // An empty squad with the word on the wheel; reads the look interval. The
  // army sizes the thread table.
  TVXSquad(ThreadManager* wheel, u16 word);

  // Section "squad": the threadable part, "eval", "SrcGAIKA", "GAIKAIn",
  // "DestGAIKA", "order", "state", "flags", "id", "LastFight",
  // "StateSetTime", the sections "Units", "Enemies" and "Strangers", then
  // "LastAttacker". Counts are checked against the bytes left.
  void Persist(CVXPersistStream& stream) override;
  // Thread 40 runs LookStep; any other id is reported.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // The object of the first unit handle; null for an empty squad or when
  // that unit is gone.
  CVXUnit* GetLeader() const;
  // The destination of the squad's order in its player's order queue; 0
  // without an order or an AI.
  u16 GetOrderDest() const;
  // Takes the unit out of any other squad and appends it; false for a
  // handle without a unit and for a unit already in the squad. The first
  // unit starts the look step and places the squad in the unit's area.
  bool AddUnit(THandle handle);
  // Takes the unit out; false when it was not in the squad (or its
  // successor as leader is gone, which empties the squad). The last unit
  // stops the look step, cancels the squad's order and clears its areas.
  bool RemoveUnit(THandle handle);
  // One look: Enemies and Strangers from what the living units see, then
  // again after the look interval.
  void LookStep(TVXThread& thread);
  // The look itself, without the timer.
  void Look();

  i32 GetPlayer() const { return SquadWordPlayer(Id); }
  u32 GetIndex() const { return SquadWordIndex(Id); }
  bool IsLocked() const { return (Flags & SF_LOCKED) != 0; }
  // No unit: the army may give the squad out again.
  bool IsEmpty() const { return Units.handles.empty(); }

  i32 Eval = 0;
  u16 SrcGAIKA = 0;
  u16 GAIKAIn = 0;
  u16 DestGAIKA = 0;
  i16 Order = -1;
  u16 State = 0;
  i32 StateSetTime = 0;
  u16 Flags = 0;
  u16 Id = 0;
  ObjList Units;
  ObjList Enemies;
  ObjList Strangers;
  i32 LastFight = 0;
  THandle LastAttacker = HANDLE_NONE;
};

// The army of a player (0..15), null for other players and players without one.
CVXArmy* GetPlayerArmy(i32 player);
// Squad index of a player's army; null for a player outside 0..15 and an
// index past the army's squads.
TVXSquad* GetPlayerSquad(i32 player, u32 index);
// The squad of a unit's squad word; null for word 0 or a squad that does not exist.
TVXSquad* GetSquadOfWord(u32 word);
TVXSquad* GetUnitSquad(const CVXUnit* unit);

// Commands every unit of the squad: state and its time set, flags changed,
// each unit's queue replaced by a point command of the method. A null squad
// and one with SF_NOAI are left alone. A hero ends the list.
void SquadSetCommand(TVXSquad* squad, u16 state, u16 set, u16 clear, const char* method, TPoint point);
// The distinct squad words of the units of a list, in list order, replacing
// the deque's contents.
void CollectSquads(const ObjList& list, std::deque<u32>& words);

// Bookkeeping of a squad's areas by squad word.
// Cancels the squad's order in its player's order queue.
void AIRemoveSquadOrder(u32 word);
// Without an order destination, moves the squad from the old to the new destination area.
void AISetSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA);
// 0 stands for the squad's DestGAIKA; moves the registration when the two differ.
void AIChangeSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA);
// Moves the squad's standing area; a squad without SrcGAIKA takes the new one.
void AIMoveSquadGAIKAIn(u32 word, u16 oldGAIKA, u16 newGAIKA);
