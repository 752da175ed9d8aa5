#pragma once
// The army of a player: its squads, the strength and number of its military
// and civil units and a count of units per script class. Every unit the
// game reports joins it and is placed in a squad bound for its area.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/ai/TVXSquad.h"

class CVXUnit;
class ObjList;
class ThreadManager;

// The unit flag that keeps a unit out of the counts and the squads.
inline constexpr u32 UNITFLAG_NOT_COUNTED = 0x00800000;
// A unit joins a squad, or keeps to its own, within this distance of its first unit.
inline constexpr i32 SQUAD_JOIN_DISTANCE = 256;
// Joining stops at this many units (a hero's squad takes his whole army).
inline constexpr u32 SQUAD_JOIN_LIMIT = 10;
// The state of the squads Squadize makes until it hands them out.
inline constexpr u16 SQUAD_STATE_FORMING = 0xFFFF;

// Class number 61; owned by the player record ("army").
class CVXArmy : public CVXPersistent {
  ZV_CLASS(CVXArmy, CVXPersistent)

 public:
  // The blank object of a load.
  CVXArmy() = default;
  // Squad 0 made and started on the wheel, everything else 0.
  CVXArmy(ThreadManager* wheel, i32 player);
  ~CVXArmy() override;
  CVXArmy(const CVXArmy&) = delete;
  CVXArmy& operator=(const CVXArmy&) = delete;

  // Counts the unit and places it in a squad (not units with UNITFLAG_NOT_COUNTED).
  void AddUnit(CVXUnit& unit);
  // Takes it out of its squad and the counts.
  void RemoveUnit(CVXUnit& unit);
  // Adds to the civil or the military totals, as the unit's kind says.
  void ChangeTotals(const CVXUnit& unit, i32 units, i64 eval);
  // 0 for a class never counted.
  i32 GetClassCount(const std::string& className) const;
  // Sum of Eval over the squads, in 64 bits, clamped to i32.
  i32 GetSquadEvalSum() const;
  // An empty squad from index 1 on, else a new one at the end; null once
  // the army has SQUAD_INDEX_LIMIT squads and none is empty.
  TVXSquad* AllocSquad();
  // Places the unit in the squad that fits destination gaika and answers it
  // (null for units kept out and when no squad could be had).
  TVXSquad* SetUnitDest(CVXUnit& unit, u16 gaika);
  // Forms new squads of at most SQUAD_JOIN_LIMIT from the units; out
  // receives the words of the squads made, each set to state.
  void Squadize(const ObjList& units, std::deque<u32>& out, u16 state);

  // Scope "army": "MilEval", "MilUnits", "CivEval", "CivUnits", section
  // "Squads" (object references of class 63) and section "ClassCount". A
  // load checks the squads' words against their places (INVALIDFORMAT).
  void Persist(CVXPersistStream& stream) override;

  i32 GetPlayer() const { return Player; }
  TVXSquad* GetSquad(u32 index) const { return index < Squads.size() ? Squads[index].get() : nullptr; }

  std::vector<std::unique_ptr<TVXSquad>> Squads;
  std::map<std::string, i32> ClassCount;
  i32 MilEval = 0;
  i32 CivEval = 0;
  i32 MilUnits = 0;
  i32 CivUnits = 0;

 private:
  TVXSquad* NewSquad();
  // The order destination of a squad (0 for none) and its order's priority.
  static u16 OrderDestOf(const TVXSquad* squad);
  static i16 OrderPriorityOf(const TVXSquad* squad);
  // Places every unit of the squad but one again, bound for gaika.
  void PlaceOthersAgain(TVXSquad& squad, THandle except, u16 gaika);
  // Enters a send order for the squad, as the old one was.
  void SendSquad(TVXSquad& squad, i16 priority, u16 dest);
  u32 Now() const;

  i32 Player = 0;
  ThreadManager* Wheel = nullptr;
};

// Adds a value to a running total, saturated to i32.
inline i32 AddSaturated(i32 total, i64 value) {
  const i64 sum = i64{total} + value;
  return static_cast<i32>(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
}
