#pragma once
// Which squads of which side stand in, or are coming to, a strategic area
// (GAIKA): the one filter the AI's area functions share, in three forms
// (collect the squad words, sum their strength, hand their units to a
// visitor); the squad-to-area relation it rests on and its narrowing from an
// enemy's view; a circle search for an object of an exact class; and the
// two script functions that place a unit's area attack or protective action
// from the enemy squads of its area ("Unit::BestMDPos", "Unit::BestProtPos").

#include <type_traits>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "game/ai/AIPresence.h"
#include "zovm/base/Types.h"

class CScriptVM;
class CVXScriptClass;
class CVXScriptObj;
class CVXUnit;
class TVXSquad;
struct TCircleArea;

// The relations of a squad to an area as kind mask bits.
inline constexpr u32 SQUAD_AREA_COMING = AI_COMING;
inline constexpr u32 SQUAD_AREA_LEAVING = AI_LEAVING;
inline constexpr u32 SQUAD_AREA_STAYING = AI_STAYING;
// The relations of two players (relation masks combine them).
inline constexpr u32 SQUAD_SIDE_OWN = 1;
inline constexpr u32 SQUAD_SIDE_ALLY = 2;
inline constexpr u32 SQUAD_SIDE_ENEMY = 4;
// The unit flag of a friend that does not count as a plain friend for a
// protective action.
inline constexpr u32 SCAN_HARDENED_UNIT_FLAG = 0x10000000;
// A fire-support or protection score must exceed this to be taken.
inline constexpr i64 SCAN_SCORE_FLOOR = 3;

// Where an object stands for the AI (a unit inside a holder: the holder's
// place), and distances between places: squared exactly, and its integer
// square root, in 64 bits.
TPoint AIMapPosOf(const CVXScriptObj& object);
i64 AISquaredDistance(TPoint a, TPoint b);
i64 AIMapDistance(TPoint a, TPoint b);

// SquadDestination, SquadAreaRelation and RefineEnemyRelation, which the
// filter applies, live with the presence bookkeeping (AIPresence.h).

// The area squad filter. For each squad word registered in g, in order: its
// player's relation to p (1 for every squad when p is -1) must be in
// relationMask, and its relation to the area (for an enemy of p as p sees
// it) in kindMask. Without a global AI, or for g outside its table, no squad
// passes. Each form answers 0.
//
// Appends the passing words to the squad list slot in list (a new slot when
// list holds SQUAD_LIST_NONE; none is made when the pool is full).
i32 CollectGAIKASquads(u16 g, i32& list, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful);
// Adds the Eval of every passing squad to sum (64-bit).
i32 SumGAIKASquadEval(u16 g, i64& sum, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful);
// Hands every passing squad to the visitor with its player's relation to p
// (1 for every squad when p is -1) and its relation to the area as judged.
// The visitor must not run scripts (the area's list is walked in place).
using TSquadVisit = void (*)(u32 word, TVXSquad& squad, i32 relation, i32 kind, void* context);
i32 VisitGAIKASquads(u16 g, TSquadVisit visit, void* context, u32 kindMask, i32 p, u32 relationMask,
                     bool keepPeaceful);
template <class TVisit>
i32 VisitGAIKASquads(u16 g, TVisit&& visit, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful) {
  using TFunction = std::remove_reference_t<TVisit>;
  return VisitGAIKASquads(
      g,
      [](u32 word, TVXSquad& squad, i32 relation, i32 kind, void* context) {
        (*static_cast<TFunction*>(context))(word, squad, relation, kind);
      },
      static_cast<void*>(&visit), kindMask, p, relationMask, keepPeaceful);
}
// Hands the units of every passing squad to the visitor in the squad's
// order; a squad's walk stops at the first unit that is missing, dead or
// inside a holder, or for which the visitor answers false (the next squad is
// still visited).
using TSquadUnitVisit = bool (*)(CVXUnit& unit, void* context);
i32 VisitGAIKASquadUnits(u16 g, TSquadUnitVisit visit, void* context, u32 kindMask, i32 p, u32 relationMask,
                         bool keepPeaceful);
template <class TVisit>
i32 VisitGAIKASquadUnits(u16 g, TVisit&& visit, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful) {
  using TFunction = std::remove_reference_t<TVisit>;
  return VisitGAIKASquadUnits(
      g, [](CVXUnit& unit, void* context) { return (*static_cast<TFunction*>(context))(unit); },
      static_cast<void*>(&visit), kindMask, p, relationMask, keepPeaceful);
}

// The question of FindClassInCircle: objects whose flag word shares a bit
// with mask and whose script class is exactly scriptClass (not a kind of it).
struct TClassInCircleQuery {
  u32 mask = 0;
  const CVXScriptClass* scriptClass = nullptr;
  bool found = false;
};
// Sets query.found when such an object stands in the circle (map cells wholly
// inside give all their objects, cells on the edge those within the radius).
void FindClassInCircle(const TCircleArea& circle, TClassInCircleQuery& query);

// Where the unit's area attack of radius mdRange hurts the enemy most: the
// leader position of the enemy squad in the unit's area, minRange..maxRange
// from the unit, with the most enemy units (less own and allied ones with
// protectFriendly) within mdRange of its leader, at least minEval, nearer
// ones preferred; (-1, -1) when none scores above 3, and for a unit without
// squad or area.
TPoint BestMDPos(const CVXUnit& unit, i32 mdRange, i32 minRange, i32 maxRange, i32 minEval, bool protectFriendly);
// Where the unit's protective action pays off most: the leader of the enemy
// squad in its area (minRange..maxRange away) around which friends and
// enemies within range are both many and balanced, or the player's own
// sacrifice standing there; null when none scores above 3.
CVXScriptObj* BestProtPos(const CVXUnit& unit, i32 range, i32 minRange, i32 maxRange, i32 minEval);

// "Unit::BestMDPos" and "Unit::BestProtPos".
i32 RegisterAreaSquadScanNatives(CScriptVM& vm);
