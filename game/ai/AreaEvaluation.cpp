/*
 * Answers what scripts ask about an area: what its squads are worth to each side, how far it lies
 * from townhalls and armies, and which squads can be sent there. The sums for the sides go through
 * EvalScan, and where a player's view is not revealed, the enemies staying there are replaced by
 * the remembered figure. Recruiting asks script hooks for values and limits, then works on one
 * sorted candidate list whose value field also records why a squad dropped out. The fight memory
 * held by g_GlobalAI is filled from scripts and consulted when recruiting looks for blocked ways.
 * The natives at the end translate between the script stack and these functions, so their pops
 * must mirror the registered signatures.
 */
#include "game/ai/AreaEvaluation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 EVAL_ALL_SIDES = SQUAD_SIDE_OWN | SQUAD_SIDE_ALLY | SQUAD_SIDE_ENEMY;
// The environment key naming the area a computer player defends under fire.
constexpr const char* EVAL_UNDER_FIRE_KEY = "AssUnderFireGaika";

// The 0-based viewer of a script's player id: -1 (every squad its own) for
// an id below 1; ids above 16 stay beyond the players and see nobody.
i32 EvalViewer(i32 idPlayer) { return idPlayer >= 1 ? idPlayer - 1 : -1; }

bool EvalAreaExists(i32 g) { return AreaRecord(g) != nullptr; }

// The sides' sums of g, and the part of the enemies' that stays there.
struct TEvalScan {
  TAreaSides sides;
  // A part of sides.enemy, not an addition to it; kept apart so that callers can swap it for the
  // remembered value.
  i64 stayingEnemies = 0;
};

// Adds up either squad worth or, with units set, the number of handles in each squad. A relation
// other than own or ally counts as enemy, and an area that does not exist gives zeros.
TEvalScan EvalScan(i32 g, u32 mask, i32 idPlayer, u32 rel, bool units, bool keepPeaceful = false) {
  TEvalScan scan;
  if (!EvalAreaExists(g)) return scan;
  (void)VisitGAIKASquads(
      static_cast<u16>(g),
      [&](u32, TVXSquad& squad, i32 relation, i32 kind) {
        const i64 value = units ? static_cast<i64>(squad.Units.handles.size()) : squad.Eval;
        switch (relation) {
          case SQUAD_SIDE_OWN: scan.sides.own += value; break;
          case SQUAD_SIDE_ALLY: scan.sides.ally += value; break;
          default:
            scan.sides.enemy += value;
            if (kind & AI_STAYING) scan.stayingEnemies += value;
            break;
        }
      },
      mask, EvalViewer(idPlayer), rel, keepPeaceful);
  return scan;
}

// The remembered enemies of g for the player, when its view of g is not
// revealed.
bool EvalRemembered(i32 g, i32 idPlayer, i64& enemies) {
  // On false the output is left untouched. A missing view counts as nothing remembered, so the
  // caller keeps its live sum.
  const LAIKA* view = PlayerAreaView(g, idPlayer);
  if (!view || view->IsRevealed()) return false;
  enemies = view->enemies;
  return true;
}

// Null covers a missing map, an index out of range (a negative one included) and an entry that is
// not a CVXSettlement, so callers need just one test.
CVXSettlement* EvalSettlementAt(i32 index) {
  if (!g_CurrentMap || index < 0) return nullptr;
  auto& settlements = g_CurrentMap->GetSettlements();
  if (static_cast<size_t>(index) >= settlements.size()) return nullptr;
  return dynamic_cast<CVXSettlement*>(settlements[static_cast<size_t>(index)].get());
}

// Whether the owner of a settlement grants the 0-based player the ally bit.
bool EvalOwnerAllied(const CVXSettlement& settlement, i32 player) {
  const CVXPlayer* owner = settlement.GetPlayer();
  return owner && player >= 0 && player < AI_PLAYER_COUNT && (owner->relations[player] & RELATION_CEASE_FIRE) != 0;
}

// A settlement without a central building, or whose building has no script class, matches no kind.
bool EvalMainBuildingIs(const CVXSettlement& settlement, const char* kind) {
  const CVXBuilding* main = settlement.GetCentralBuilding();
  const CVXScriptClass* c = main ? main->GetScriptClass() : nullptr;
  return c && c->IsKindOfName(kind);
}

i64 EvalDistance(TPoint a, TPoint b) { return AIMapDistance(a, b); }

// ---------------------------------------------------------------------------
// Recruiting

struct TRecruitCandidate {
  u16 squad = 0;
  // The area whose take limit the squad falls under; 0 means no limit applies and the squad counts
  // as free.
  u16 source = 0;
  // Above 0 the squad may go, and higher goes first. 0 rules it out, -1 means its source's limit
  // was reached, -2 that a remembered fight blocks the way, and -4 that it has been sent.
  i32 value = 0;
};
// One source area's allowance, in squad worth. The hook fills maxTake and free once, while taken
// grows as squads are counted and is reset before the second count.
struct TRecruitBudget {
  bool known = false;
  i64 maxTake = 0;
  i64 taken = 0;
  i64 free = 0;
};

i64 RecruitEval(i32 player, u16 index) {
  const TVXSquad* squad = GetPlayerSquad(player, index);
  return squad ? squad->Eval : 0;
}

bool RecruitUnderFire(i32 g, i32 idPlayer) {
  if (!g_Environment) return false;
  const std::string key = EnvPlayerKey(g_EnvironmentGame->MapName(), idPlayer, EVAL_UNDER_FIRE_KEY);
  return g_Environment->ReadIntS(key) == g;
}

// The fight memory in the order FindBlockingMAIKA walks (oldest first).
std::vector<TAIFightMemory> RecruitFights() {
  std::vector<TAIFightMemory> fights;
  for (auto it = g_GlobalAI->MAIKAs.rbegin(); it != g_GlobalAI->MAIKAs.rend(); ++it) {
    fights.push_back({it->src, it->dst, it->maika});
  }
  return fights;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists and sums

i32 AreaSquadList(i32 g) {
  const TVXGAIKA* area = AreaRecord(g);
  // An area without squads yields SQUAD_LIST_NONE instead of an allocated empty list.
  if (!area || !area->squads) return SQUAD_LIST_NONE;
  const i32 list = SquadListAlloc();
  for (u32 word : *area->squads) SquadListAdd(list, word);
  return list;
}

i32 AreaSquadListFiltered(i32 g, u32 mask, i32 idPlayer, u32 rel) {
  i32 list = SQUAD_LIST_NONE;
  if (EvalAreaExists(g)) (void)CollectGAIKASquads(static_cast<u16>(g), list, mask, EvalViewer(idPlayer), rel, false);
  return list;
}

// For an area the player does not see revealed, staying enemies are taken from memory while moving
// ones stay live. With 500 enemies of which 300 are staying, and 450 remembered, the enemy part
// becomes 500 + 450 - 300 = 650. This applies only if the caller asked for both enemies and
// staying squads.
i64 AreaEval(i32 g, u32 mask, i32 idPlayer, u32 rel) {
  const TEvalScan scan = EvalScan(g, mask, idPlayer, rel, false);
  i64 sum = scan.sides.own + scan.sides.ally + scan.sides.enemy;
  i64 remembered = 0;
  if ((rel & SQUAD_SIDE_ENEMY) && (mask & AI_STAYING) && EvalRemembered(g, idPlayer, remembered)) {
    sum += remembered - scan.stayingEnemies;
  }
  return sum;
}

TAreaSides AreaEvalSides(i32 g, u32 mask, i32 idPlayer) {
  const TEvalScan scan = EvalScan(g, mask, idPlayer, EVAL_ALL_SIDES, false);
  TAreaSides sides = scan.sides;
  i64 remembered = 0;
  if ((mask & AI_STAYING) && EvalRemembered(g, idPlayer, remembered)) sides.enemy += remembered - scan.stayingEnemies;
  return sides;
}

// Sums over the adjacent areas, without g itself, and corrects each hidden neighbour from memory
// separately. Neighbours whose settlement is a base townhall or has a TTent as its main building
// are left out.
TAreaSides AreaEvalNeighbours(i32 g, u32 mask, i32 idPlayer, bool revealedOnly) {
  TAreaSides sides;
  const TVXGAIKA* area = AreaRecord(g);
  if (!area) return sides;
  for (u16 n : area->adj) {
    const LAIKA* view = PlayerAreaView(n, idPlayer);
    // A neighbour for which the player has no view at all is treated like an unrevealed one.
    if (revealedOnly && !(view && view->IsRevealed())) continue;
    const TVXGAIKA* neighbour = AreaRecord(n);
    if (!neighbour) continue;
    if (const CVXSettlement* settlement = EvalSettlementAt(neighbour->settlement)) {
      if (EvalMainBuildingIs(*settlement, "TTent") || IsBaseTownhall(settlement)) continue;
    }
    const TEvalScan scan = EvalScan(n, mask, idPlayer, EVAL_ALL_SIDES, false);
    sides.own += scan.sides.own;
    sides.ally += scan.sides.ally;
    sides.enemy += scan.sides.enemy;
    i64 remembered = 0;
    if ((mask & AI_STAYING) && EvalRemembered(n, idPlayer, remembered)) sides.enemy += remembered - scan.stayingEnemies;
  }
  return sides;
}

// Counts come from the live scan alone; the remembered enemies are a worth, not a number of units,
// so no correction is made here.
TAreaSides AreaCountSides(i32 g, u32 mask, i32 idPlayer) {
  return EvalScan(g, mask, idPlayer, EVAL_ALL_SIDES, true).sides;
}

// Looks at staying squads only, peaceful ones included, and tests each unit, so subclasses of the
// named class count too. An unknown class name gives 0.
i64 AreaCountClass(i32 g, u32 rel, i32 idPlayer, const std::string& className) {
  const CVXScriptClass* wanted = g_SCRegistry ? g_SCRegistry->FindClass(className.c_str()) : nullptr;
  if (!wanted || !EvalAreaExists(g)) return 0;
  i64 count = 0;
  (void)VisitGAIKASquads(
      static_cast<u16>(g),
      [&](u32, TVXSquad& squad, i32, i32) {
        for (THandle handle : squad.Units.handles) {
          const auto* unit = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
          const CVXScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
          if (c && c->IsKindOf(wanted)) ++count;
        }
      },
      AI_STAYING, EvalViewer(idPlayer), rel, true);
  return count;
}

// Sums the player's own squads that are on their way to g and whose leader is nearer than range, a
// leader exactly at range being too far. The distance runs to the settlement's centre if the area
// has one, otherwise to the area's own point.
i64 AreaApproaching(i32 g, i32 idPlayer, i32 range) {
  const TVXGAIKA* area = AreaRecord(g);
  const CVXArmy* army = idPlayer >= 1 && idPlayer <= AI_PLAYER_COUNT ? GetPlayerArmy(idPlayer - 1) : nullptr;
  if (!area || !army) return 0;
  const CVXSettlement* settlement = EvalSettlementAt(area->settlement);
  const TPoint goal = settlement ? settlement->GetCenterPos() : area->ptm;
  i64 sum = 0;
  for (const auto& squad : army->Squads) {
    if (!squad || SquadAreaRelation(squad.get(), static_cast<u16>(g), true) != AI_COMING) continue;
    const CVXUnit* leader = squad->GetLeader();
    if (leader && EvalDistance(AIMapPosOf(*leader), goal) < range) sum += squad->Eval;
  }
  return sum;
}

// Squads on their way out count as present, those still coming do not.
bool AreaMilitaryPresence(i32 g, i32 idPlayer) {
  if (idPlayer < 1 || idPlayer > AI_PLAYER_COUNT || !EvalAreaExists(g)) return false;
  bool found = false;
  (void)VisitGAIKASquads(
      static_cast<u16>(g), [&](u32, TVXSquad&, i32, i32) { found = true; }, AI_LEAVING | AI_STAYING, idPlayer - 1,
      SQUAD_SIDE_OWN, false);
  return found;
}

// The leader stands for the whole squad, and empty or leaderless squads are ignored. With no enemy
// squad present the answer is true, but without a settlement, or with one whose owner is allied to
// the player, it is false.
bool AreaAllEnemiesInHolder(i32 g, i32 idPlayer) {
  const TVXGAIKA* area = idPlayer >= 1 && idPlayer <= AI_PLAYER_COUNT ? AreaRecord(g) : nullptr;
  const CVXSettlement* settlement = area ? EvalSettlementAt(area->settlement) : nullptr;
  if (!settlement || EvalOwnerAllied(*settlement, idPlayer - 1)) return false;
  bool outside = false;
  (void)VisitGAIKASquads(
      static_cast<u16>(g),
      [&](u32, TVXSquad& squad, i32, i32) {
        const CVXUnit* leader = squad.GetLeader();
        if (!squad.IsEmpty() && leader && !leader->IsInHolder()) outside = true;
      },
      AI_LEAVING | AI_STAYING, EvalViewer(idPlayer), SQUAD_SIDE_ENEMY, false);
  return !outside;
}

// ---------------------------------------------------------------------------
// Distances

TAreaSides AreaDistToPlayers(i32 g, i32 idPlayer) {
  // -1 stands for a side with no base townhall found, so it must not be compared as a distance.
  TAreaSides nearest{-1, -1, -1};
  const TVXGAIKA* area = AreaRecord(g);
  if (!area || !g_CurrentMap) return nearest;
  const auto& settlements = g_CurrentMap->GetSettlements();
  for (size_t i = 0; i < settlements.size(); ++i) {
    const auto* settlement = dynamic_cast<const CVXSettlement*>(settlements[i].get());
    if (!settlement || !IsBaseTownhall(settlement)) continue;
    i64 d = EvalDistance(settlement->GetCenterPos(), area->ptm);
    // Another land or water area, or none known, doubles the way.
    const u16 its = g_GlobalAI->GetSettlementGAIKA(static_cast<i32>(i));
    const TVXGAIKA* record = its != 0 ? AreaRecord(its) : nullptr;
    // A townhall 400 away in another LSA counts as 800 and so loses to one 700 away in the same
    // LSA.
    if (!record || record->LSA != area->LSA) d *= 2;
    i64* side = nullptr;
    switch (PlayerRelation(EvalViewer(idPlayer), settlement->GetPlayerIndex())) {
      case SQUAD_SIDE_OWN: side = &nearest.own; break;
      case SQUAD_SIDE_ALLY: side = &nearest.ally; break;
      case SQUAD_SIDE_ENEMY: side = &nearest.enemy; break;
      default: break;
    }
    if (side && (*side == -1 || *side > d)) *side = d;
  }
  return nearest;
}

// Considers the squads of every player who is not an enemy, the asking player included, if worth
// more than AREA_ARMY_EVAL and led by a unit. Unlike the townhall distances, another LSA does not
// lengthen the way. AREA_NO_ARMY is returned when nothing qualifies.
i64 AreaDistToArmies(i32 g, i32 idPlayer) {
  const TVXGAIKA* area = AreaRecord(g);
  if (!area || idPlayer < 1) return AREA_NO_ARMY;
  i64 best = -1;
  for (i32 q = 0; q < AI_PLAYER_COUNT; ++q) {
    const CVXArmy* army = GetPlayerArmy(q);
    if (!army || PlayerRelation(idPlayer - 1, q) == SQUAD_SIDE_ENEMY) continue;
    for (const auto& squad : army->Squads) {
      if (!squad || squad->Eval <= AREA_ARMY_EVAL) continue;
      const CVXUnit* leader = squad->GetLeader();
      if (!leader) continue;
      const i64 d = EvalDistance(AIMapPosOf(*leader), area->ptm);
      if (best < 0 || d < best) best = d;
    }
  }
  return best < 0 ? AREA_NO_ARMY : best;
}

// ---------------------------------------------------------------------------
// Recruiting

i64 AreaRecruit(i32 g, i32 idPlayer, i32 nMin, i32 nMax, i32& avail) {
  // Works in stages: value every squad, count what the source areas can spare, recount strictly if
  // limits are exceeded, drop squads with a blocked way, then send. Every refusal before the
  // sending stage returns 0 and leaves avail unchanged. All amounts, nMin, nMax and avail
  // included, are in squad worth, not units.
  const TVXGAIKA* area = AreaRecord(g);
  const bool underFire = RecruitUnderFire(g, idPlayer);
  if (!area || avail < nMin || idPlayer < 1 || idPlayer > AI_PLAYER_COUNT) return 0;
  const i32 player = idPlayer - 1;
  const CVXArmy* army = GetPlayerAI(player) ? GetPlayerArmy(player) : nullptr;
  if (!army || army->Squads.size() < 2) return 0;
  const u16 target = static_cast<u16>(g);
  const u16 gaikaCount = static_cast<u16>(g_GlobalAI->GetGAIKACount());

  // Every squad but squad 0, worth what "EvalRecruit.vs" says.
  std::vector<TRecruitCandidate> candidates;
  const size_t squadCount = std::min<size_t>(army->Squads.size(), SQUAD_INDEX_LIMIT);
  for (size_t i = 1; i < squadCount; ++i) {
    TRecruitCandidate c{static_cast<u16>(i), 0, 0};
    const TVXSquad* squad = GetPlayerSquad(player, static_cast<u32>(i));
    if (squad && !(squad->Flags & (SF_NOAI | SF_PEACEFUL))) {
      // Negative hook results are raised to 0, because negative values serve as marks further
      // down. The hook also receives c.source, which later picks the budget.
      c.value = std::max(RunEvalRecruitHook(player, c.squad, squad->Eval, target, gaikaCount, c.source), 0);
    }
    candidates.push_back(c);
  }

  // What each source area lets go ("CalcMaxTake.vs", asked once per area).
  std::map<u16, TRecruitBudget> budgets;
  i64 available = 0;
  i64 overflow = 0;
  for (TRecruitCandidate& c : candidates) {
    if (c.value <= 0) continue;
    // This first count is an estimate that may split squads. With maxTake 500 and two squads of
    // 300, the second finds 200 left and adds 100 to the overflow, so available ends at 600 - 100
    // = 500.
    const i64 eval = RecruitEval(player, c.squad);
    if (c.source == 0) {
      available += eval;
      continue;
    }
    TRecruitBudget& budget = budgets[c.source];
    if (!budget.known) {
      i32 free = 0;
      budget.maxTake = RunCalcMaxTakeHook(player, c.source, free);
      budget.free = free;
      budget.known = true;
    }
    // A squad worth more than the whole limit could not go even alone, so it is ruled out now and
    // does not add to the overflow.
    if (eval > budget.maxTake) {
      c.value = 0;
      continue;
    }
    // Once taken has passed maxTake the rest is held at 0, so each further squad overflows by its
    // full worth and no more.
    const i64 rest = std::max<i64>(budget.maxTake - budget.taken, 0);
    if (eval > rest) overflow += eval - rest;
    budget.taken += eval;
    available += eval;
  }
  available = std::max<i64>(available - overflow, 0);
  if (available < nMin) return 0;

  // Sorting puts ruled-out squads, value 0, at the end, and the loops below stop at the first of
  // them. The marks set later are negative for that reason: they are skipped without ending the
  // loop. The stable sort keeps equal values in squad order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TRecruitCandidate& a, const TRecruitCandidate& b) { return a.value > b.value; });

  // Over the limits: take again, the best first, within each source's limit;
  // what fits in a source's free part may go without counting against it.
  if (overflow > 0) {
    // Only the running totals are reset; the limits from the hook stay, so no area is asked twice.
    for (auto& [source, budget] : budgets) budget.taken = 0;
    available = 0;
    for (TRecruitCandidate& c : candidates) {
      if (c.value <= 0) break;
      const i64 eval = RecruitEval(player, c.squad);
      if (c.source != 0) {
        TRecruitBudget& budget = budgets[c.source];
        // Here squads count whole. In the example of two 300s under a limit of 500, the second is
        // refused and available is 300, not 500. The loop goes on, as a smaller squad may still
        // fit.
        if (budget.taken + eval > budget.maxTake) {
          c.value = -1;
          continue;
        }
        // Clearing the source lets the squad join the free ones, which are sent first. Its worth
        // is still added to taken: with 200 free, a squad of 150 is cleared, but a following one
        // of 100 brings the total to 250 and keeps its source.
        if (budget.taken + eval <= budget.free) c.source = 0;
        budget.taken += eval;
      }
      available += eval;
    }
    if (available < nMin) return 0;
  }

  // Squads whose way here crosses a remembered fight stay, unless the area is under fire.
  if (!underFire && !g_GlobalAI->MAIKAs.empty()) {
    const std::vector<TAIFightMemory> fights = RecruitFights();
    std::map<u16, u16> blocking;
    i64 excluded = 0;
    for (TRecruitCandidate& c : candidates) {
      if (c.value == 0) break;
      if (c.value < 0) continue;
      const TVXSquad* squad = GetPlayerSquad(player, c.squad);
      // A squad that is in no area, or already in the target, has no way to check.
      if (!squad || squad->GAIKAIn == 0 || squad->GAIKAIn == target) continue;
      const u16 from = squad->GAIKAIn;
      auto found = blocking.find(from);
      if (found == blocking.end()) {
        // The answer depends only on the starting area, so it is stored per area and squads
        // standing together share a single search. A stored 0 means the way is open.
        found = blocking.emplace(from, FindBlockingMAIKA(player, from, target, fights.data(),
                                                         static_cast<u32>(fights.size())))
                    .first;
      }
      if (found->second != 0) {
        excluded += squad->Eval;
        c.value = -2;
      }
    }
    // If the blocked squads leave too little, nothing is sent at all, not even the squads that
    // could go.
    if (available - excluded < nMin) return 0;
  }

  // Free squads first, up to nMax; then any that may go, until nMin.
  i64 sent = 0;
  // The limit is tested after each squad, so the last one may carry the sum past nMax: with nMax
  // 500, squads of 300 and 400 both go. A squad the hook refuses keeps its value and gets another
  // try in the next loop.
  for (TRecruitCandidate& c : candidates) {
    if (c.value == 0) break;
    if (c.value < 0 || c.source != 0) continue;
    if (RunSendSquadHook(player, c.squad, target)) {
      sent += RecruitEval(player, c.squad);
      // Marks the squad as sent, so the next loop does not order it again.
      c.value = -4;
      if (sent >= nMax) break;
    }
  }
  // Squads that still have a source go only to fill the gap up to nMin, so limited areas give up
  // no more squads than needed.
  for (TRecruitCandidate& c : candidates) {
    if (sent >= nMin || c.value == 0) break;
    if (c.value < 0) continue;
    if (RunSendSquadHook(player, c.squad, target)) sent += RecruitEval(player, c.squad);
  }
  // Whole squads can exceed what was available: 1200 sent out of 1000 leaves 0, not -200.
  avail = ClampToI32(std::max<i64>(i64{avail} - sent, 0));
  return sent;
}

// ---------------------------------------------------------------------------
// Fight memory

void AreaSetFightMemory(i32 src, i32 dst, i32 via) {
  // A record needs three different, non-zero areas; 0 is the mark for no area, so anything else is
  // dropped silently.
  if (!g_GlobalAI || src == 0 || dst == 0 || via == 0 || src == dst || src == via || dst == via) return;
  g_GlobalAI->RememberFight(static_cast<u16>(src), static_cast<u16>(dst), static_cast<u16>(via));
}

// A zero argument matches any area in that position, so three zeros list the whole memory. The
// count line is added even when nothing matches.
std::string AreaFightMemoryText(i32 src, i32 via, i32 dst) {
  char line[96];
  std::snprintf(line, sizeof line, "\r\n MAIKA(%d,%d,%d):", src, via, dst);
  std::string text = line;
  i32 count = 0;
  if (g_GlobalAI) {
    for (const TVXMAIKA& m : g_GlobalAI->MAIKAs) {
      if ((src != 0 && src != m.src) || (dst != 0 && dst != m.dst) || (via != 0 && via != m.maika)) continue;
      std::snprintf(line, sizeof line, "\r\n   %d -> %d -> %d", m.src, m.maika, m.dst);
      text += line;
      ++count;
    }
  }
  std::snprintf(line, sizeof line, "\r\n Count: %d", count);
  return text + line;
}

// ---------------------------------------------------------------------------
// The natives. Arguments come off the stack last first.

namespace {

constexpr TScriptType EVAL_GAIKA = static_cast<TScriptType>(SCRIPT_TYPE_GAIKA);
constexpr TScriptType EVAL_INT_REF = static_cast<TScriptType>(SCRIPT_TYPE_INT | SCRIPT_TYPE_REF);
constexpr TScriptType EVAL_LIST_REF = static_cast<TScriptType>(SCRIPT_TYPE_SQUADLIST | SCRIPT_TYPE_REF);

// Values are clamped to 32 bits before the copy, so a large sum ends at the limit instead of
// wrapping. A reference without a plain address is skipped.
void EvalWrite(const TScriptObjRef& ref, i64 value) {
  if (u8* at = ScriptRefPlainAddress(ref, 4)) {
    const i32 v = ClampToI32(value);
    std::memcpy(at, &v, 4);
  }
}

// A reference that cannot be resolved reads as 0.
i32 EvalRead(const TScriptObjRef& ref) {
  i32 v = 0;
  if (const u8* at = ScriptRefAddress(ref, 4)) std::memcpy(&v, at, 4);
  return v;
}

// The three side references, popped last first.
struct TEvalSideRefs {
  TScriptObjRef own, ally, enemy;
  // The script pushes own, ally, enemy, so they come off in reverse; changing this order would
  // swap the sides in the script's variables.
  void Pop(TScriptStack& s) {
    enemy = s.PopRef();
    ally = s.PopRef();
    own = s.PopRef();
  }
  void Write(const TAreaSides& sides) const {
    EvalWrite(own, sides.own);
    EvalWrite(ally, sides.ally);
    EvalWrite(enemy, sides.enemy);
  }
};

// The list variable drops the slot it held and takes the new one.
void EvalReplaceList(const TScriptObjRef& ref, i32 (*make)(i32, u32, i32, u32), i32 g, u32 mask, i32 idPlayer,
                     u32 rel) {
  u8* at = ScriptRefPlainAddress(ref, 4);
  // Leaving before make is called matters: a list made without a variable to hold it would never
  // be freed.
  if (!at) return;
  i32 old = SQUAD_LIST_NONE;
  std::memcpy(&old, at, 4);
  // The variable owns its list slot, so the old one is given back before the handle is
  // overwritten.
  SquadListFree(old);
  const i32 list = make(g, mask, idPlayer, rel);
  std::memcpy(at, &list, 4);
}

i32 EvalListAll(i32 g, u32, i32, u32) { return AreaSquadList(g); }

template <u32 ARGS>
i32 EvalNatGetSquads(TScriptStack& s, const void*) {
  // ARGS is the number of optional arguments the script passed. The rest keep these defaults: own
  // side only, and player 0, which EvalViewer turns into -1, so that each squad is its own viewer.
  u32 rel = SQUAD_SIDE_OWN;
  i32 idPlayer = 0;
  u32 mask = 0;
  if constexpr (ARGS >= 3) rel = static_cast<u32>(s.Pop<i32>());
  if constexpr (ARGS >= 2) idPlayer = s.Pop<i32>();
  if constexpr (ARGS >= 1) mask = static_cast<u32>(s.Pop<i32>());
  const TScriptObjRef ref = s.PopRef();
  const i32 g = s.Pop<i32>();
  EvalReplaceList(ref, ARGS == 0 ? &EvalListAll : &AreaSquadListFiltered, g, mask, idPlayer, rel);
  return SCRIPT_CONTINUE;
}

template <u32 ARGS>
i32 EvalNatEval(TScriptStack& s, const void*) {
  // The mask is always popped, so ARGS runs from 1 here, and the omitted arguments default as in
  // EvalNatGetSquads.
  u32 rel = SQUAD_SIDE_OWN;
  i32 idPlayer = 0;
  if constexpr (ARGS >= 3) rel = static_cast<u32>(s.Pop<i32>());
  if constexpr (ARGS >= 2) idPlayer = s.Pop<i32>();
  const u32 mask = static_cast<u32>(s.Pop<i32>());
  const i32 g = s.Pop<i32>();
  s.Push<i32>(ClampToI32(AreaEval(g, mask, idPlayer, rel)));
  return SCRIPT_CONTINUE;
}

template <TAreaSides (*SIDES)(i32, u32, i32)>
i32 EvalNatSides(TScriptStack& s, const void*) {
  TEvalSideRefs refs;
  refs.Pop(s);
  const i32 idPlayer = s.Pop<i32>();
  const u32 mask = static_cast<u32>(s.Pop<i32>());
  const i32 g = s.Pop<i32>();
  refs.Write(SIDES(g, mask, idPlayer));
  return SCRIPT_CONTINUE;
}

i32 EvalNatNeighbours(TScriptStack& s, const void*) {
  // The flag is the last parameter of the script function, so it has to come off before the three
  // references.
  const bool revealedOnly = s.PopBool();
  TEvalSideRefs refs;
  refs.Pop(s);
  const i32 idPlayer = s.Pop<i32>();
  const u32 mask = static_cast<u32>(s.Pop<i32>());
  const i32 g = s.Pop<i32>();
  refs.Write(AreaEvalNeighbours(g, mask, idPlayer, revealedOnly));
  return SCRIPT_CONTINUE;
}

i32 EvalNatDistToPlayers(TScriptStack& s, const void*) {
  TEvalSideRefs refs;
  refs.Pop(s);
  const i32 idPlayer = s.Pop<i32>();
  const i32 g = s.Pop<i32>();
  refs.Write(AreaDistToPlayers(g, idPlayer));
  return SCRIPT_CONTINUE;
}

i32 EvalNatDistToArmies(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  const i32 g = s.Pop<i32>();
  s.Push<i32>(ClampToI32(AreaDistToArmies(g, idPlayer)));
  return SCRIPT_CONTINUE;
}

i32 EvalNatCountClass(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const i32 idPlayer = s.Pop<i32>();
  const u32 rel = static_cast<u32>(s.Pop<i32>());
  const i32 g = s.Pop<i32>();
  s.Push<i32>(ClampToI32(AreaCountClass(g, rel, idPlayer, name)));
  return SCRIPT_CONTINUE;
}

// MINIMUM is handed to the hook to tell the two questions apart: 1 for MinNeed, 0 for MaxNeed. An
// unknown area or a player id outside the valid range gives 0 without running the hook.
template <i32 MINIMUM>
i32 EvalNatNeed(TScriptStack& s, const void*) {
  const i32 enemy = s.Pop<i32>();
  const i32 ally = s.Pop<i32>();
  const i32 own = s.Pop<i32>();
  const i32 idPlayer = s.Pop<i32>();
  const i32 g = s.Pop<i32>();
  const bool asked = AreaRecord(g) && idPlayer >= 1 && idPlayer <= AI_PLAYER_COUNT;
  s.Push<i32>(asked ? RunGetArmyNeedHook(static_cast<u16>(g), idPlayer - 1, MINIMUM, own, ally, enemy) : 0);
  return SCRIPT_CONTINUE;
}

i32 EvalNatRecruit(TScriptStack& s, const void*) {
  const TScriptObjRef availRef = s.PopRef();
  const i32 nMax = s.Pop<i32>();
  const i32 nMin = s.Pop<i32>();
  const i32 idPlayer = s.Pop<i32>();
  const i32 g = s.Pop<i32>();
  i32 avail = EvalRead(availRef);
  const i64 sent = AreaRecruit(g, idPlayer, nMin, nMax, avail);
  // The script's variable is both input and output, and it changes only when squads were really
  // sent.
  if (sent != 0) EvalWrite(availRef, avail);
  s.Push<i32>(ClampToI32(sent));
  return SCRIPT_CONTINUE;
}

template <bool (*TEST)(i32, i32)>
i32 EvalNatAreaTest(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  const i32 g = s.Pop<i32>();
  s.PushBool(TEST(g, idPlayer));
  return SCRIPT_CONTINUE;
}

i32 EvalNatSetMAIKA(TScriptStack& s, const void*) {
  const i32 via = s.Pop<i32>();
  const i32 dst = s.Pop<i32>();
  const i32 src = s.Pop<i32>();
  AreaSetFightMemory(src, dst, via);
  return SCRIPT_CONTINUE;
}

i32 EvalNatDumpMAIKA(TScriptStack& s, const void*) {
  const i32 third = s.Pop<i32>();
  const i32 second = s.Pop<i32>();
  const i32 src = s.Pop<i32>();
  // The text is built only when the log is enabled, so a dump costs nothing otherwise.
  if (GetLog().enabled) GetLog().WriteRaw(AreaFightMemoryText(src, second, third).c_str());
  return SCRIPT_CONTINUE;
}

}  // namespace

// Several natives share a name and differ only in their parameter list. The template argument has
// to match the number of INT parameters after the fixed ones, since a mismatch would pop the wrong
// stack slots: GetSquads<2> goes with two INTs after the list reference.
i32 RegisterAreaEvaluationNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType G = EVAL_GAIKA;
  constexpr TScriptType IR = EVAL_INT_REF;
  RegisterNative(vm, &EvalNatGetSquads<0>, "GAIKA::GetSquads", VOID, {G, EVAL_LIST_REF});
  RegisterNative(vm, &EvalNatGetSquads<1>, "GAIKA::GetSquads", VOID, {G, EVAL_LIST_REF, INT});
  RegisterNative(vm, &EvalNatGetSquads<2>, "GAIKA::GetSquads", VOID, {G, EVAL_LIST_REF, INT, INT});
  RegisterNative(vm, &EvalNatGetSquads<3>, "GAIKA::GetSquads", VOID, {G, EVAL_LIST_REF, INT, INT, INT});
  RegisterNative(vm, &EvalNatEval<1>, "GAIKA::Eval", INT, {G, INT});
  RegisterNative(vm, &EvalNatEval<2>, "GAIKA::Eval", INT, {G, INT, INT});
  RegisterNative(vm, &EvalNatEval<3>, "GAIKA::Eval", INT, {G, INT, INT, INT});
  RegisterNative(vm, &EvalNatSides<&AreaEvalSides>, "GAIKA::Eval", VOID, {G, INT, INT, IR, IR, IR});
  RegisterNative(vm, &EvalNatNeighbours, "GAIKA::EvalNeighbors", VOID, {G, INT, INT, IR, IR, IR, SCRIPT_TYPE_BOOL});
  RegisterNative(vm, &EvalNatSides<&AreaCountSides>, "GAIKA::Count", VOID, {G, INT, INT, IR, IR, IR});
  RegisterNative(vm, &EvalNatDistToPlayers, "GAIKA::GetDistToPlayers", VOID, {G, INT, IR, IR, IR});
  RegisterNative(vm, &EvalNatDistToArmies, "GAIKA::GetDistToArmies", INT, {G, INT});
  RegisterNative(vm, &EvalNatCountClass, "GAIKA::Count", INT, {G, INT, INT, SCRIPT_TYPE_STR});
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatNeed<1>, "GAIKA::MinNeed",
                                            "int, GAIKA g, int idPlayer, int own, int ally, int enemy"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatNeed<0>, "GAIKA::MaxNeed",
                                            "int, GAIKA g, int idPlayer, int own, int ally, int enemy"));
  // The environment's reads look at the running script's label.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ScriptReadsCurrent<&EvalNatRecruit>, "GAIKA::Recruit",
                                            "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatAreaTest<&AreaAllEnemiesInHolder>, "GAIKA::AllEnemiesInHolder",
                                            "bool, GAIKA g, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatAreaTest<&AreaMilitaryPresence>, "GAIKA::MilitaryPresence",
                                            "bool, GAIKA g, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatSetMAIKA, "SetMAIKA", "void, GAIKA gSrc, GAIKA gDst, GAIKA gMAIKA"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalNatDumpMAIKA, "DumpMAIKA", "void, int Src, int gDst, int gMAIKA"));
  return 0;
}
