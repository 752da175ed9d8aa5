/*
 * One filter walks an area's squad list and passes on the squads that match by side and by
 * relation to the area; the collecting, summing and visiting forms differ in what they do with
 * each match. The two position searches use the same filter to gather the enemy squads around a
 * unit, then count the objects in a circle about each squad's leader and keep the best score. The
 * script functions at the end unpack arguments for these searches. Results are added to what the
 * caller passes in, so sums and lists must be initialised before the call.
 */
#include "game/ai/AreaSquadScans.h"

#include <algorithm>
#include <vector>

#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapCells.h"
#include "game/ai/AIShared.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The filter: calls pass(word, squad, relation, kind) for every squad of g
// that passes (relation: its player's to p; kind: its relation to the area).
// With COPY the area's list is walked in a copy taken first: an action
// that may run scripts (which move squads between areas, and may end the
// list) needs it.
template <bool COPY, class TPass>
void ScanGAIKASquads(u16 g, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful, TPass&& pass) {
  if (!g_GlobalAI || g >= g_GlobalAI->GetGAIKACount()) return;
  const TVXGAIKA& area = g_GlobalAI->GetGAIKA(g);
  if (!area.squads) return;
  std::vector<u32> copied;
  if constexpr (COPY) copied.assign(area.squads->begin(), area.squads->end());
  // The return type keeps this a reference, so the uncopied form walks the live list. Its action
  // must therefore not add or remove squads of the area.
  const auto& words = [&]() -> const auto& {
    if constexpr (COPY) {
      return copied;
    } else {
      return *area.squads;
    }
  }();
  for (u32 word : words) {
    // A word may outlive its squad, above all in a copied list, so each is looked up when its turn
    // comes.
    TVXSquad* squad = GetSquadOfWord(word);
    if (!squad) continue;
    // With p below 0 there is no viewer: each squad gets relation 1 and passes only if
    // relationMask holds that bit.
    const i32 relation = p < 0 ? 1 : PlayerRelation(p, SquadWordPlayer(word));
    if ((static_cast<u32>(relation) & relationMask) == 0) continue;
    i32 kind = SquadAreaRelation(squad, g, keepPeaceful);
    // An enemy's relation to the area is refined for the viewing player before the mask is
    // applied, so the mask tests the refined value. One shared bit is enough: kind 4 passes mask 6
    // but not mask 3.
    if (p >= 0 && static_cast<u32>(relation) == SQUAD_SIDE_ENEMY) kind = RefineEnemyRelation(kind, squad, g, p);
    if (static_cast<u32>(kind) & kindMask) pass(word, *squad, relation, kind);
  }
}

// The enemy squads of the unit's area as the two natives see them; false
// for a unit without squad or area.
bool ScanEnemySquads(const CVXUnit& unit, std::vector<TVXSquad*>& out) {
  // The area is the one recorded for the unit's squad, not looked up from its position. True means
  // the scan ran; out may still be empty.
  const TVXSquad* own = GetUnitSquad(&unit);
  if (!own || own->GAIKAIn == 0) return false;
  ScanGAIKASquads<false>(own->GAIKAIn, SQUAD_AREA_LEAVING | SQUAD_AREA_STAYING, unit.GetPlayerIndex(),
                         SQUAD_SIDE_ENEMY, false, [&](u32, TVXSquad& squad, i32, i32) { out.push_back(&squad); });
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Places

TPoint AIMapPosOf(const CVXScriptObj& object) {
  TPoint at;
  object.GetMapPos(at);
  return at;
}

// Widened to 64 bits before subtracting, as a difference of 60000 squares to 3600000000, more than
// 32 bits with sign can hold.
i64 AISquaredDistance(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  return dx * dx + dy * dy;
}

i64 AIMapDistance(TPoint a, TPoint b) { return ISqrt64(static_cast<u64>(AISquaredDistance(a, b))); }

// ---------------------------------------------------------------------------
// The filter's forms

i32 CollectGAIKASquads(u16 g, i32& list, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful) {
  ScanGAIKASquads<false>(g, kindMask, p, relationMask, keepPeaceful, [&](u32 word, TVXSquad&, i32, i32) {
    // The list is allocated at the first match, so an area without matches uses no slot. A list
    // passed in is extended, and when no slot can be had list stays SQUAD_LIST_NONE.
    if (list == SQUAD_LIST_NONE) list = SquadListAlloc();
    if (list != SQUAD_LIST_NONE) SquadListAdd(list, word);
  });
  return 0;
}

i32 SumGAIKASquadEval(u16 g, i64& sum, u32 kindMask, i32 p, u32 relationMask, bool keepPeaceful) {
  // Adds to sum without clearing it, which lets a caller total several areas.
  ScanGAIKASquads<false>(g, kindMask, p, relationMask, keepPeaceful,
                         [&](u32, TVXSquad& squad, i32, i32) { sum += squad.Eval; });
  return 0;
}

i32 VisitGAIKASquads(u16 g, TSquadVisit visit, void* context, u32 kindMask, i32 p, u32 relationMask,
                     bool keepPeaceful) {
  // Walks the live list, so visit must not move squads in or out of the area; VisitGAIKASquadUnits
  // is the form that allows it.
  ScanGAIKASquads<false>(g, kindMask, p, relationMask, keepPeaceful,
                         [&](u32 word, TVXSquad& squad, i32 relation, i32 kind) {
                           visit(word, squad, relation, kind, context);
                         });
  return 0;
}

i32 VisitGAIKASquadUnits(u16 g, TSquadUnitVisit visit, void* context, u32 kindMask, i32 p, u32 relationMask,
                         bool keepPeaceful) {
  // Visiting a unit may run scripts that change the area's list, hence the copying scan.
  ScanGAIKASquads<true>(g, kindMask, p, relationMask, keepPeaceful, [&](u32 word, TVXSquad&, i32, i32) {
    const TVXSquad* squad = GetSquadOfWord(word);
    if (!squad) return;
    // The handles are copied too, because a visit may change the squad's unit list during the
    // loop.
    const std::vector<THandle> units(squad->Units.handles.begin(), squad->Units.handles.end());
    for (THandle handle : units) {
      auto* unit = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
      // The first unit that is gone, dead or in a holder, or whose visit answers false, ends this
      // squad only; the scan goes on with the next one.
      if (!unit || unit->IsDead() || unit->IsInHolder() || !visit(*unit, context)) break;
    }
  });
  return 0;
}

// ---------------------------------------------------------------------------
// Circles

void FindClassInCircle(const TCircleArea& circle, TClassInCircleQuery& query) {
  // query.found is only ever set here, so the caller must start it at false.
  if (!g_CurrentMap || query.mask == 0) return;
  g_CurrentMap->VisitObjectsInArea(circle, query.mask, [&](CVXMapObj* object) {
    // Compares the class itself, so an object of a derived class does not match. True continues
    // the visit and false ends it at the first hit.
    if (object->GetScriptClass() != query.scriptClass) return true;
    query.found = true;
    return false;
  });
}

// Scores the place of each enemy leader whose distance lies between minRange and maxRange, both
// included, by the units within mdRange of it. The point (-1, -1) means no place was good enough.
TPoint BestMDPos(const CVXUnit& unit, i32 mdRange, i32 minRange, i32 maxRange, i32 minEval, bool protectFriendly) {
  std::vector<TVXSquad*> enemies;
  if (!g_CurrentMap || !ScanEnemySquads(unit, enemies)) return {-1, -1};
  const i32 p = unit.GetPlayerIndex();
  const TPoint from = AIMapPosOf(unit);
  i64 bestScore = i64{minEval} - 1;
  const CVXUnit* best = nullptr;
  for (const TVXSquad* squad : enemies) {
    const CVXUnit* leader = squad->GetLeader();
    if (!leader) continue;
    const TPoint at = AIMapPosOf(*leader);
    const i64 b = AIMapDistance(at, from);
    if (b < minRange || b > maxRange) continue;
    i64 own = 0, ally = 0, enemy = 0;
    g_CurrentMap->VisitObjectsInArea(TCircleArea(at.x, at.y, mdRange), MAPOBJ_UNIT, [&](CVXMapObj* object) {
      const auto* other = ObjectCast<CVXScriptObj>(object);
      switch (other ? PlayerRelation(p, other->GetPlayerIndex()) : 0) {
        case SQUAD_SIDE_OWN: ++own; break;
        case SQUAD_SIDE_ALLY: ++ally; break;
        case SQUAD_SIDE_ENEMY: ++enemy; break;
        default: break;
      }
      return true;
    });
    const i64 hit = protectFriendly ? enemy - own - ally : enemy;
    if (hit < minEval) continue;
    // One more unit hit weighs as much as one unit of distance. With 6 enemies, 2 own units
    // protected, maxRange 1000 and distance 400 the score is 4 + 600 = 604. Equal scores keep the
    // earlier squad.
    const i64 score = hit + maxRange - b;
    if (score > bestScore) {
      best = leader;
      bestScore = score;
    }
  }
  if (!best || bestScore <= SCAN_SCORE_FLOOR) return {-1, -1};
  return AIMapPosOf(*best);
}

// Looks for places where friends and foes are mixed, and keeps two separate bests: leaders with
// one of the player's own sacrifices nearby, and leaders without.
CVXScriptObj* BestProtPos(const CVXUnit& unit, i32 range, i32 minRange, i32 maxRange, i32 minEval) {
  std::vector<TVXSquad*> enemies;
  if (!g_CurrentMap || !ScanEnemySquads(unit, enemies)) return nullptr;
  const i32 p = unit.GetPlayerIndex();
  const TPoint from = AIMapPosOf(unit);
  i64 bestSquadScore = i64{minEval} - 1;
  i64 bestSacScore = bestSquadScore;
  CVXScriptObj* bestSquad = nullptr;
  CVXScriptObj* bestSacrifice = nullptr;
  for (const TVXSquad* squad : enemies) {
    CVXUnit* leader = squad->GetLeader();
    if (!leader) continue;
    const TPoint at = AIMapPosOf(*leader);
    const i64 b = AIMapDistance(at, from);
    if (b < minRange || b > maxRange) continue;
    i64 friends = 0, plain = 0, foes = 0;
    CVXSacrifice* sacrifice = nullptr;
    // All object kinds are visited because the circle is searched for a sacrifice as well as for
    // units.
    g_CurrentMap->VisitObjectsInArea(TCircleArea(at.x, at.y, range), ~0u, [&](CVXMapObj* object) {
      if (const auto* other = ObjectCast<CVXUnit>(object)) {
        const i32 r = PlayerRelation(p, other->GetPlayerIndex());
        if (r == SQUAD_SIDE_OWN || r == SQUAD_SIDE_ALLY) {
          ++friends;
          if (!other->HasFlag(SCAN_HARDENED_UNIT_FLAG)) ++plain;
        } else if (r == SQUAD_SIDE_ENEMY) {
          ++foes;
        }
      } else if (!sacrifice) {
        auto* site = ObjectCast<CVXSacrifice>(object);
        if (site && site->GetPlayerIndex() == p) sacrifice = site;
      }
      return true;
    });
    // Skips the place when more than two thirds of the friends lack the flag: of 6 friends, 4
    // without it pass (12 against 12) and 5 do not (12 against 15).
    if (2 * friends < 3 * plain) continue;
    // Each side must make up a tenth of the units, rounded down: with 19 friends and 1 foe k is 2
    // and the place is dropped. Below 10 units k is 0, and the product test decides.
    const i64 k = (foes + friends) * 10 / 100;
    if (friends < k || foes < k || foes * friends < minEval) continue;
    const i64 score = foes * friends + maxRange - b;
    if (sacrifice) {
      if (score > bestSacScore) {
        bestSacrifice = sacrifice;
        bestSacScore = score;
      }
    } else if (score > bestSquadScore) {
      bestSquad = leader;
      bestSquadScore = score;
    }
  }
  // A leader above the floor wins even over a sacrifice with a higher score; the sacrifice is
  // returned only when no such leader was found.
  if (bestSquad && bestSquadScore > SCAN_SCORE_FLOOR) return bestSquad;
  if (bestSacrifice && bestSacScore > SCAN_SCORE_FLOOR) return bestSacrifice;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The natives. Arguments come off the stack last first; an invalid unit
// gives the default without a report.

namespace {

// The unit is the first parameter and so the last popped; the numbers before it come off in
// reverse of the registered order.
i32 ScanNatBestMDPos(TScriptStack& s, const void*) {
  const bool protectFriendly = s.PopBool();
  const i32 minEval = s.Pop<i32>();
  const i32 maxRange = s.Pop<i32>();
  const i32 minRange = s.Pop<i32>();
  const i32 mdRange = s.Pop<i32>();
  const auto* unit = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  const TPoint at = unit ? BestMDPos(*unit, mdRange, minRange, maxRange, minEval, protectFriendly) : TPoint{-1, -1};
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

i32 ScanNatBestProtPos(TScriptStack& s, const void*) {
  const i32 minEval = s.Pop<i32>();
  const i32 maxRange = s.Pop<i32>();
  const i32 minRange = s.Pop<i32>();
  const i32 range = s.Pop<i32>();
  const auto* unit = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  const CVXScriptObj* best = unit ? BestProtPos(*unit, range, minRange, maxRange, minEval) : nullptr;
  s.PushRef(best ? TScriptObjRef{best->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

}  // namespace

// The type lists must match the popping order above: the unit first, then the ranges, the minimum
// and, for BestMDPos, the bool.
i32 RegisterAreaSquadScanNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr auto UNIT = static_cast<TScriptType>(SCRIPT_TYPE_UNIT);
  RegisterNative(vm, &ScanNatBestMDPos, "Unit::BestMDPos", SCRIPT_TYPE_POINT,
                 {UNIT, INT, INT, INT, INT, SCRIPT_TYPE_BOOL});
  RegisterNative(vm, &ScanNatBestProtPos, "Unit::BestProtPos", SCRIPT_TYPE_OBJ, {UNIT, INT, INT, INT, INT});
  return 0;
}
