#pragma once
// A computer player's siege of a building, decided and ordered in one call:
// whether the attackers need catapults (their strength against the
// building's health and, for a town's hall, its garrison), the target's own
// catapults manned, new ones set down on siege spots up to a limit with
// builders sent to them in squads of their own, and the other units either
// waiting beyond the siege or attacking at once. Nothing of a siege outlives
// the call but what it changed in the world: the catapults aim at the target,
// which is how the next call finds them again.

#include <span>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "zovm/base/Types.h"

class CScriptVM;
class CVXScriptObj;

// The object-flag bit of a building that belongs to a settlement.
inline constexpr u32 SIEGE_SETTLED_FLAG = 0x800000;
// The owner slot of the rescued settlements, never besieged with catapults.
inline constexpr i32 SIEGE_NEUTRAL_OWNER = 15;
// An attacker strength below the target's health over this needs catapults.
inline constexpr i64 SIEGE_POWER_FACTOR = 5;
// The turns of the fight against a hall's garrison that are reckoned.
inline constexpr i32 SIEGE_GARRISON_TURNS = 5;
// With this many units building or crewing, the others wait for the catapults.
inline constexpr i64 SIEGE_ENOUGH_CREW = 10;
// How far beyond the siege spot (away from the target) the others wait.
inline constexpr i32 SIEGE_WAIT_DISTANCE = 200;
// The second try of a wait point that fell off the map.
inline constexpr i32 SIEGE_WAIT_RETRY_DISTANCE = 400;

// The builders of one siege and the catapults they are given to. Entries stay
// ordered by the catapult's handle (none first), then by distance.
class CSiegePlan {
 public:
  struct TEntry {
    THandle unit = HANDLE_NONE;
    THandle catapult = HANDLE_NONE;
    i64 distance = 0;  // squared, to the catapult it was compared with
  };

  // A builder without catapult.
  void AddBuilder(THandle unit);
  // Gives up to n of the builders without catapult, the nearest first, to
  // the catapult; answers whether builders remain.
  bool Assign(const CVXScriptObj& catapult, i64 n);
  // Orders every assigned builder to "build_catapult" its catapult (out of
  // its hero's army, its waiting commands dropped) and forms each catapult's
  // builders into squads with state nSiegeState; the builders left over join
  // attackers. Answers how many got the order.
  i32 Execute(u16 nSiegeState, std::vector<THandle>& attackers);

  u32 Used() const { return static_cast<u32>(entries.size()); }
  u32 Free() const { return free; }
  std::span<const TEntry> Entries() const { return entries; }

 private:
  void Sort();

  std::vector<TEntry> entries;
  u32 free = 0;
};

// What a siege decided (for the tests and the debug log).
struct TSiegeOutcome {
  bool ran = false;          // the units had a leader
  bool needCatapults = false;
  i64 power = 0;             // summed maxattack of the attackers that can hit the target
  i32 catapults = 0;         // aimed at the target after the call
  i32 placed = 0;            // of them new
  i64 crew = 0;              // units in the crews of the existing ones
  i32 ordered = 0;           // builders sent
  bool wait = false;         // the attackers wait (else they attack)
};

// The siege of target by the units (handles, the first the leader) of one
// player: up to max_cats catapults of the builders' people on the target
// settlement's siege spots; new builder squads get nSiegeState.
TSiegeOutcome RunSiege(std::span<const THandle> units, CVXScriptObj& target, i32 maxCats, u16 nSiegeState);

// Whether the attackers' strength takes the target without catapults: the
// target's health against 5 x power, for a hall five turns of the fight
// against the garrison's summed health. 64-bit throughout; a maximum health
// of 0 or less divides nothing.
bool SiegeNeedsCatapults(bool isMain, i64 health, i64 maxHealth, i64 garrison, i64 power);

// "Squad::Siege" and "ObjList::Siege".
i32 RegisterSiegeNatives(CScriptVM& vm);
