/*
 * Keeps armies, squads, ship counts, fight memory and area presence in step with what happens to
 * units. A unit enters through AIOnUnitAdded, which hands it to its owner's army; moves, new paths
 * and hero changes then re-place it through SetUnitDest, and AIOnUnitRemoved takes it out. Where a
 * notice refreshes area presence, it does so last, because UpdateGAIKAPresence reads the squads
 * the earlier steps have just changed. A strength change needs a pair of calls, AIRemoveUnitEval
 * before it and AIAddUnitEval after it.
 */
#include "game/ai/AINotifications.h"

#include <vector>

#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIPresence.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Map-object flag of objects the AI never counts.
constexpr u32 MAPOBJ_NO_AI = 0x08000000;

// Either flag alone excludes the unit. Owner and death are not tested here, so the callers check
// those themselves where they matter.
bool TakesPart(const CVXUnit& unit) {
  return !(unit.dwFlags & MAPOBJ_NO_AI) && !unit.HasFlag(UNITFLAG_NOT_COUNTED);
}

CVXArmy* OwnerArmy(const CVXUnit& unit) { return GetPlayerArmy(unit.GetPlayerIndex()); }

u32 NowOf(const TVXSquad& squad) { return squad.GetThreadManager() ? squad.GetThreadManager()->CurrentTime : 0; }

// The water area a ship is counted in: inside a holder, the water area of
// its settlement's central building (a shipyard's, found by the map
// analysis); else where it stands.
u32 ShipLSA(const CVXUnit& ship) {
  // Falls through to the ship's own position when it has no holder settlement, or when that
  // settlement has no central building or no water area.
  if (const CVXSettlement* home = CVXSettlement::FromHandle(ship.GetHolderSettlement())) {
    const CVXBuilding* main = home->GetCentralBuilding();
    if (main && main->lsaWater != BUILDING_NO_AREA) return main->lsaWater;
  }
  TPoint at;
  ship.GetMapPos(at);
  return g_GlobalAI ? g_GlobalAI->GetLSAAt(at.x, at.y) : 0;
}

bool IsShip(CVXUnit& unit) { return ObjectCast<CVXShip>(&unit) != nullptr; }

}  // namespace

void AIOnUnitAdded(CHandleObject* object) {
  auto* unit = ObjectCast<CVXUnit>(object);
  if (!unit || AIEnabled == 0 || g_WorldMode->IsEditor() || !TakesPart(*unit)) return;
  const i32 owner = unit->GetPlayerIndex();
  // Ships are counted before the AIInitted test below, so one placed after the global AI exists
  // but before the AI is initialised is still counted.
  if (g_GlobalAI && owner >= 0 && IsShip(*unit)) {
    // A ship is told again when it goes into a holder as it is placed there
    // (its first move, before it has a squad): it counts once.
    const u32 lsa = ShipLSA(*unit);
    const ObjList* listed = g_GlobalAI->GetShips(lsa);
    // The area's ship list is the record of what has been counted, so count and list must change
    // together.
    if (!listed || !listed->Contains(unit->handle)) {
      g_GlobalAI->SetShipCount(owner, lsa, g_GlobalAI->GetShipCount(owner, lsa) + 1);
      g_GlobalAI->AddShip(*unit, lsa);
    }
  }
  if (owner < 0) return;
  if (!g_GlobalAI) {
    AINotePendingUnit(unit->handle);
    return;
  }
  if (AIInitted == 0) return;
  // A unit that already has a squad word is left where it is, so repeated notices do not add it to
  // the army twice.
  if (unit->squad == 0) {
    if (CVXArmy* army = OwnerArmy(*unit)) army->AddUnit(*unit);
  }
  if (const u16 g = GetObjGAIKA(unit)) UpdateGAIKAPresence(g);
}

void AIOnUnitRemoved(CVXUnit& unit) {
  if (AIInitted == 0 || !TakesPart(unit)) return;
  const i32 owner = unit.GetPlayerIndex();
  if (owner < 0 || unit.squad == 0) return;
  if (CVXArmy* army = OwnerArmy(unit)) army->RemoveUnit(unit);
  if (g_GlobalAI && IsShip(unit)) {
    const u32 lsa = ShipLSA(unit);
    // The count is held at 0: a stored 0 would give -1 here and is written back as 0.
    const i32 count = g_GlobalAI->GetShipCount(owner, lsa) - 1;
    g_GlobalAI->SetShipCount(owner, lsa, count > 0 ? count : 0);
    if (ObjList* ships = g_GlobalAI->GetShips(lsa)) (void)ships->Remove(unit.handle);
  }
  if (const u16 g = GetObjGAIKA(&unit)) UpdateGAIKAPresence(g);
}

void AIOnFight(CVXUnit& unit, CVXScriptObj* opponent) {
  if (AIInitted == 0 || !TakesPart(unit) || unit.IsDead()) return;
  TVXSquad* squad = GetUnitSquad(&unit);
  if (!squad) return;
  const i32 now = static_cast<i32>(NowOf(*squad));
  // The first attack of a tick wins: later ones in the same tick change neither LastAttacker nor
  // the fight memory.
  if (squad->LastFight == now) return;
  squad->LastFight = now;
  squad->LastAttacker = opponent ? opponent->handle : HANDLE_NONE;
  // A fight is remembered only when source, current area and destination are all set and all
  // differ. A squad going from 3 to 9 and attacked in 5 is stored as (3, 9, 5); attacked in 3 or
  // 9, it stores nothing.
  if (!g_GlobalAI || squad->SrcGAIKA == 0 || squad->GAIKAIn == 0 || squad->SrcGAIKA == squad->GAIKAIn) return;
  const u16 dest = SquadDestination(*squad);
  if (dest == 0 || dest == squad->GAIKAIn || dest == squad->SrcGAIKA) return;
  g_GlobalAI->RememberFight(squad->SrcGAIKA, dest, squad->GAIKAIn);
}

void AIOnOwnerChanged(CVXUnit& unit) {
  if (AIInitted == 0 || !TakesPart(unit)) return;
  TPoint at;
  unit.GetMapPos(at);
  // Negative coordinates mean the unit is not on the map. AIOnUnitAdded gives it to the new
  // owner's army only if its squad word is already 0.
  if (at.x >= 0 && at.y >= 0) AIOnUnitAdded(&unit);
}

void AIOnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) {
  if (AIInitted == 0 || !TakesPart(unit) || unit.IsDead() || unit.GetPlayerIndex() < 0) return;
  if (unit.squad == 0) {
    // A member of a hero's army without squad waits for its hero's squad:
    // handing it over at every step would count it again each time.
    if (unit.hero == HANDLE_NONE) AIOnUnitAdded(&unit);
    return;
  }
  // Compares cells, not distance: with cells of 128 units, x going from 100 to 127 stays in cell
  // 0, while 127 to 128 enters cell 1.
  if ((from.x >> AI_CELL_SHIFT) == (to.x >> AI_CELL_SHIFT) && (from.y >> AI_CELL_SHIFT) == (to.y >> AI_CELL_SHIFT)) return;
  const u16 g0 = g_GlobalAI ? g_GlobalAI->GetGAIKAAt(from.x, from.y) : 0;
  const u16 g1 = g_GlobalAI ? g_GlobalAI->GetGAIKAAt(to.x, to.y) : 0;
  TVXSquad* squad = GetUnitSquad(&unit);
  // The squad word and leadership are read before SetUnitDest and the word is compared again after
  // it, so the squad's area moves only if its leader is still in that same squad.
  const u16 word = unit.squad;
  // A squad member outside a holder keeps its squad's destination; a unit in a holder or without a
  // squad record is placed for the area it has just entered.
  const u16 dest = squad && !unit.IsInHolder() ? squad->DestGAIKA : g1;
  const bool leader = squad && squad->GetLeader() == &unit;
  if (CVXArmy* army = OwnerArmy(unit)) (void)army->SetUnitDest(unit, dest);
  if (g_GlobalAI && g0 != g1 && leader && unit.squad == word) AIMoveSquadGAIKAIn(word, g0, g1);
  // The units aboard a ship travel with it; their squads keep them meanwhile.
  if (auto* ship = ObjectCast<CVXShip>(&unit)) {
    // The loop walks a local list of handles, and each is looked up again, so a passenger that no
    // longer exists is skipped.
    const std::vector<THandle> aboard = ship->UnitsAboard();
    for (THandle h : aboard) {
      auto* passenger = h == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(h));
      if (!passenger) continue;
      TVXSquad* own = GetUnitSquad(passenger);
      const u16 flags = own ? own->Flags : 0;
      // The lock covers just the nested call. The whole old flags word is put back afterwards, so
      // a squad that was locked before stays locked.
      if (own) own->Flags |= SF_LOCKED;
      AIOnUnitMoved(*passenger, from, to);
      if (own) own->Flags = flags;
    }
  }
  // Both areas are refreshed, after ship and passengers have been moved: the one left may lose its
  // presence and the one entered may gain it.
  if (g_GlobalAI && g0 != g1) {
    UpdateGAIKAPresence(g0);
    UpdateGAIKAPresence(g1);
  }
}

void AIOnPathSet(CVXUnit& unit, TPoint destination) {
  if (AIInitted == 0 || !TakesPart(unit) || unit.IsDead() || unit.squad == 0 || unit.GetPlayerIndex() < 0) return;
  // The area comes from the end point of the path, not from the squad's DestGAIKA; without a
  // global AI it is 0.
  const u16 gaika = g_GlobalAI ? g_GlobalAI->GetGAIKAAt(destination.x, destination.y) : 0;
  if (CVXArmy* army = OwnerArmy(unit)) (void)army->SetUnitDest(unit, gaika);
}

void AIOnArmyChanged(CVXUnit& unit) {
  if (AIInitted == 0 || !TakesPart(unit) || unit.IsDead() || unit.GetPlayerIndex() < 0) return;
  const TVXSquad* squad = GetUnitSquad(&unit);
  // Places the unit again for the destination its squad already has, or for the area it stands in
  // when it has no squad.
  const u16 gaika = squad ? squad->DestGAIKA : GetObjGAIKA(&unit);
  if (CVXArmy* army = OwnerArmy(unit)) (void)army->SetUnitDest(unit, gaika);
}

namespace {

// Applies one signed amount to both the squad's Eval and the army's totals so that they stay in
// agreement. For a unit going from 300 to 350, the pair of calls subtracts 300 and then adds 350,
// leaving both sums 50 higher.
void ChangeUnitEval(CVXUnit& unit, i64 sign) {
  if (AIInitted == 0 || !TakesPart(unit)) return;
  TVXSquad* squad = GetUnitSquad(&unit);
  if (!squad) return;
  const i64 value = sign * static_cast<u16>(CalcUnitEval(unit));
  squad->Eval = AddSaturated(squad->Eval, value);
  if (CVXArmy* army = OwnerArmy(unit)) army->ChangeTotals(unit, 0, value);
}

}  // namespace

void AIOnSettlementOwnerChanged(const CVXSettlement& settlement) {
  if (AIInitted == 0 || !g_GlobalAI) return;
  // Owning the settlement counts as presence in its area, so a new owner can reveal the area to
  // one player and hide it from another.
  if (const u16 g = g_GlobalAI->GetSettlementGAIKA(settlement.id)) UpdateGAIKAPresence(g);
}

void AIRemoveUnitEval(CVXUnit& unit) { ChangeUnitEval(unit, -1); }
void AIAddUnitEval(CVXUnit& unit) { ChangeUnitEval(unit, 1); }

bool AILeadsLargeSquad(const CVXUnit& unit) {
  const TVXSquad* squad = GetUnitSquad(&unit);
  // The size test comes first and also keeps front() from being called on an empty list.
  return squad && squad->Units.handles.size() > 4 && squad->Units.handles.front() == unit.handle;
}

// Appends the squad's living enemies to out without clearing it. True means the squad's list was
// consulted, even if nothing was added; false leaves out untouched. A unit in a holder gets an
// answer only if its squad has SF_ADVCHOOSER.
bool AISquadSees(const CVXUnit& unit, TMapObjList& out) {
  if (AIInitted == 0 || unit.IsDead()) return false;
  const TVXSquad* squad = GetUnitSquad(&unit);
  if (!squad || (unit.IsInHolder() && !(squad->Flags & SF_ADVCHOOSER))) return false;
  for (THandle h : squad->Enemies.handles) {
    auto* seen = h == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(h));
    if (seen && !seen->IsDead()) out.push_back(seen);
  }
  return true;
}
