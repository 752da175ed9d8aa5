/*
 * Decides how a group of units takes a building and gives the orders, for the two script natives
 * at the end, which copy the units' handles and pass them to RunSiege. That function splits the
 * units into attackers and builders, weighs the attackers' strength in SiegeNeedsCatapults, and
 * lets CSiegePlan spread the builders over existing and new catapults. The plan is filled first,
 * then assigned, then executed once, when builders without a catapult turn back into attackers.
 * Units and target are carried as handles and looked up again around the orders, because an order
 * can run scripts that erase objects.
 */
#include "game/ai/Sieges.h"

#include <algorithm>
#include <array>
#include <deque>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/SiegeSpots.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Null for no handle, for an object that is gone and for one that is not a unit, so a single test
// covers all three. Call it again after anything that may run a unit's scripts; an older pointer
// may dangle.
CVXUnit* SiegeUnit(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

bool SiegeIsHero(const CVXScriptObj& object) { return (object.dwFlags & MAPOBJ_HERO) != 0; }

// The unit's waiting commands go, the command is queued behind the rest and
// the running one ends so that it starts. Answers whether the command was
// made (a refused one is dropped). The unit may be gone afterwards: its
// finish script runs.
bool SiegeCommand(THandle handle, const char* method, i32 kind, const TVXCmdArgs& args) {
  CVXUnit* unit = SiegeUnit(handle);
  if (!unit) return false;
  unit->ClearCommands(false);
  if ((unit = SiegeUnit(handle)) == nullptr) return false;
  CVXCmd* command = CVXScriptObj::CreateCommand(unit, method, kind, args);
  if (!command) return false;
  // The new command must be in the queue before the running one is removed, or nothing would be
  // there to start. A refused command still belongs to this function and is deleted here, yet the
  // answer stays true: false means that the unit was gone or no command could be made.
  if (unit->AddCommand(command, false)) {
    (void)unit->RemoveCommand(0);
  } else {
    delete command;
  }
  return true;
}

i32 SiegeNow(const TVXSquad& squad) {
  return static_cast<i32>(squad.GetThreadManager() ? squad.GetThreadManager()->CurrentTime : 0);
}

// The summed health of the units inside a holder, 64-bit.
i64 SiegeGarrisonHealth(const CVXHolder* holder) {
  i64 sum = 0;
  if (!holder) return 0;
  for (THandle handle : holder->unitList.handles) {
    // Handles that no longer lead to an object add nothing to the sum.
    if (const auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) sum += unit->health;
  }
  return sum;
}

bool SiegeHolderOccupied(const CVXHolder* holder) {
  return holder && (holder->units > 0 || !holder->unitList.handles.empty());
}

// The point w beyond base (away from the target) where an attacker waits:
// clamped into the map and pushed further when it fell off it.
TPoint SiegeWaitPoint(TPoint base, TPoint target) {
  // The point lies on the line from the target through base: with the target at (600, 1000) and
  // base at (1000, 1000), a distance of 200 gives (1200, 1000).
  TPoint w = PointAwayFrom(base, target, SIEGE_WAIT_DISTANCE);
  if (!g_CurrentMap) return w;
  const TRect bounds = g_CurrentMap->GetBounds();
  if (!w.IsInRect(bounds)) {
    (void)w.ClampToRect(bounds);
    // Clamping can bring the point back close to the target, so it is moved on from the clamped
    // place along the new line; a second clamp keeps the result on the map.
    w = PointAwayFrom(w, target, SIEGE_WAIT_RETRY_DISTANCE);
    if (!w.IsInRect(bounds)) (void)w.ClampToRect(bounds);
  }
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// The plan

void CSiegePlan::AddBuilder(THandle unit) {
  entries.push_back({unit, HANDLE_NONE, 0});
  ++free;
}

void CSiegePlan::Sort() {
  // No catapult (HANDLE_NONE) counts as 0: the unassigned builders first.
  const auto key = [](THandle catapult) { return catapult == HANDLE_NONE ? 0u : u32{catapult} + 1; };
  // Being stable, the sort leaves builders at equal distance in the order they were added, so the
  // same input gives the same crews.
  std::stable_sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
    if (key(a.catapult) != key(b.catapult)) return key(a.catapult) < key(b.catapult);
    return a.distance < b.distance;
  });
}

bool CSiegePlan::Assign(const CVXScriptObj& catapult, i64 n) {
  // The limit keeps free equal to the number of entries without a catapult: a request for 8 with 5
  // builders left gives 5, and a negative one gives none.
  n = std::clamp<i64>(n, 0, free);
  const TPoint at = AIMapPosOf(catapult);
  for (TEntry& entry : entries) {
    if (entry.catapult != HANDLE_NONE) continue;
    const CVXUnit* unit = SiegeUnit(entry.unit);
    entry.distance = unit ? AISquaredDistance(AIMapPosOf(*unit), at) : 0;
  }
  // Sorting brings the free builders to the front, nearest first, so the loop below can take the
  // first n. The distances of builders given earlier still refer to their own catapults.
  Sort();
  i64 given = 0;
  for (TEntry& entry : entries) {
    if (given >= n) break;
    if (entry.catapult != HANDLE_NONE) continue;
    entry.catapult = catapult.handle;
    ++given;
  }
  free -= static_cast<u32>(given);
  return free != 0;
}

i32 CSiegePlan::Execute(u16 nSiegeState, std::vector<THandle>& attackers) {
  if (entries.empty()) return 0;
  // Assign changes catapults after its own sort, so the entries are ordered again; the grouping
  // below needs the builders of one catapult side by side.
  Sort();
  i32 ordered = 0;
  THandle current = HANDLE_NONE;
  ObjList group;
  const auto formGroup = [&] {
    if (group.handles.empty()) return;
    // The squads are made by the army of the group's player.
    if (const CVXUnit* first = SiegeUnit(group.handles.front())) {
      if (CVXArmy* army = GetPlayerArmy(first->GetPlayerIndex())) {
        std::deque<u32> made;
        army->Squadize(group, made, nSiegeState);
      }
    }
    group.handles.clear();
  };
  for (size_t i = 0; i <= entries.size(); ++i) {
    // The zero entry after the last builder closes the last group.
    const TEntry entry = i < entries.size() ? entries[i] : TEntry{};
    // A change of catapult closes the group collected so far. Builders without a catapult sort
    // first and go to attackers, so they never enter a group; with two for catapult A and three
    // for B, the groups close at the first B and at the zero entry.
    if (entry.catapult != current) {
      formGroup();
      current = entry.catapult;
    }
    if (entry.unit == HANDLE_NONE) continue;
    if (entry.catapult == HANDLE_NONE) {
      attackers.push_back(entry.unit);
      continue;
    }
    CVXUnit* unit = SiegeUnit(entry.unit);
    if (!unit) continue;
    group.Add(entry.unit);
    unit->DetachHero();
    TVXCmdArgs args;
    args.target = entry.catapult;
    if (SiegeCommand(entry.unit, "build_catapult", CMDKIND_OBJECT, args)) {
      // A builder that vanished while being ordered is no error; the report is for a living unit
      // whose command could not be made.
      ++ordered;
    } else if (SiegeUnit(entry.unit)) {
      NoOpReport("CSiegePlan::Execute - Command %s not found", "build_catapult");
    }
  }
  return ordered;
}

// ---------------------------------------------------------------------------
// The decision

bool SiegeNeedsCatapults(bool isMain, i64 health, i64 maxHealth, i64 garrison, i64 power) {
  // With a power of 100, a building of 500 health is attacked directly and one of 501 needs
  // catapults.
  if (!isMain) return SIEGE_POWER_FACTOR * power < health;
  if (garrison >= SIEGE_POWER_FACTOR * power) return true;
  i64 h = health;
  i64 g = garrison;
  for (i32 turn = 0; turn < SIEGE_GARRISON_TURNS; ++turn) {
    // The hall draws a share of the power equal to its remaining health fraction, and the rest
    // strikes the garrison. Power 100 against a hall at 500 of 1000 with a garrison of 200 leaves
    // 150, 95 and 35, then less than nothing on the fourth turn: no catapults. A hall at full
    // health takes the whole first turn.
    const i64 d = maxHealth > 0 ? h * power / maxHealth : 0;
    g -= power - d;
    if (g <= 0) return false;
    // The hall loses at least 1 each turn even when the division gives 0, and its health stops at
    // 0.
    h = std::max<i64>(h - std::max<i64>(d, 1), 0);
  }
  return true;
}

// Works in a fixed order: classify the units, decide on catapults, man and place them, send the
// builders, then order the attackers. When the first handle is not a living unit, nothing happens
// and ran stays false.
TSiegeOutcome RunSiege(std::span<const THandle> units, CVXScriptObj& target, i32 maxCats, u16 nSiegeState) {
  TSiegeOutcome outcome;
  if (units.empty()) return outcome;
  CVXUnit* leader = SiegeUnit(units.front());
  if (!leader) return outcome;
  outcome.ran = true;
  const i32 player = leader->GetPlayerIndex();
  const THandle targetHandle = target.handle;
  const TPoint targetPos = target.GetPos();

  // The settlement of the target and what kind of building it is.
  auto* building = ObjectCast<CVXBuilding>(&target);
  CVXSettlement* settlement = (target.dwFlags & SIEGE_SETTLED_FLAG) && building ? building->GetSettlement() : nullptr;
  const bool isGate = ObjectCast<CVXGate>(&target) != nullptr;
  const bool isMain = settlement && settlement->GetCentralBuilding() == &target;
  bool need = false;
  if (settlement && settlement->GetPlayerIndex() != SIEGE_NEUTRAL_OWNER) {
    // This first answer only says whether catapults are possible; an unoccupied main building
    // rules them out. It decides whether builders are set aside at all, and the strength test
    // below can still turn it down.
    need = isGate || !isMain || SiegeHolderOccupied(settlement->GetHolder());
  }

  // Attackers and builders.
  CSiegePlan plan;
  std::vector<THandle> attackers;
  std::array<i32, 4> people{};
  for (THandle handle : units) {
    CVXUnit* unit = SiegeUnit(handle);
    if (!unit) continue;
    const bool canHit = unit->IsValidTarget(&target);
    const CVXScriptClass* c = unit->GetScriptClass();
    const bool military = c && c->IsKindOfName("Military");
    const bool lord = c && c->IsKindOfName("GVikingLord");
    // Builders are the military units that cannot hit the target themselves, heroes and lords
    // excepted. Only units able to hit it add to the power.
    if (!need || SiegeIsHero(*unit) || canHit || !military || lord) {
      attackers.push_back(handle);
      if (canHit) outcome.power += unit->maxattack;
    } else {
      plan.AddBuilder(handle);
      const i32 race = unit->GetRace();
      if (race >= 0 && race < 4) ++people[static_cast<size_t>(race)];
    }
  }
  // The most numerous people among the builders chooses the catapult class; the lowest index wins
  // a tie and index 0 stands when there are no builders.
  const size_t race = static_cast<size_t>(std::max_element(people.begin(), people.end()) - people.begin());
  const char* catapultClassName = CATAPULT_RACE_CLASSES[race];
  CVXScriptClass* mover = g_SCRegistry ? g_SCRegistry->FindClass(catapultClassName) : nullptr;

  if (need) {
    const CVXHolder* holder = settlement->GetHolder();
    // Runs after the loop because it needs the complete power. If it answers no, the builders
    // already set aside are never assigned, and Execute hands them all to the attackers.
    need = SiegeNeedsCatapults(isMain && !isGate, target.health, target.maxhealth, SiegeGarrisonHealth(holder),
                               outcome.power);
  }
  outcome.needCatapults = need;

  bool found = false;
  TPoint spot{-1, -1};
  if (need && plan.Free() > 0 && g_CurrentMap) {
    // The player's catapults already aimed at the target get their crews.
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* home = dynamic_cast<const CVXSettlement*>(slot.get());
      auto* catapult = home ? ObjectCast<CVXCatapult>(home->GetCentralBuilding()) : nullptr;
      // The target handle stored in a catapult links it to this siege, so repeated calls man the
      // same catapults before placing more.
      if (!catapult || catapult->GetPlayerIndex() != player || catapult->target != targetHandle) continue;
      found = true;
      spot = catapult->GetPos();
      ++outcome.catapults;
      if (const CVXHolder* crew = catapult->GetCrew()) {
        outcome.crew += crew->units;
        // Only the open places are filled: a crew of 3 with room for 5 asks for 2 builders. Once
        // no builders remain the search ends, and the placing loop below does not start either.
        if (crew->units < crew->maxunits && !plan.Assign(*catapult, i64{crew->maxunits} - crew->units)) break;
      }
    }
    // New ones on the spots facing the target, nearest the leader first.
    const TPoint from = AIMapPosOf(*leader);
    // Existing catapults count against maxCats, so the limit holds for the whole siege and not for
    // each call.
    while (outcome.catapults < maxCats && plan.Free() > 0) {
      const TPoint at = FindSiegeSpot(from.x, from.y, settlement, &target, mover);
      if (at.x < 0 || at.y < 0) break;
      CVXCatapult* catapult = PlaceCatapultOfClass(at.x, at.y, player, catapultClassName);
      if (!catapult) break;
      catapult->SetTarget(targetHandle);
      found = true;
      spot = at;
      ++outcome.catapults;
      ++outcome.placed;
      const CVXHolder* crew = catapult->GetCrew();
      if (!plan.Assign(*catapult, crew ? crew->maxunits : 0)) break;
    }
  }
  outcome.ordered = plan.Execute(nSiegeState, attackers);

  // The others: wait beyond the siege, or attack now.
  if (outcome.ordered + outcome.crew >= SIEGE_ENOUGH_CREW) {
    outcome.wait = true;
  } else if (need) {
    size_t shooters = 0;
    for (THandle handle : attackers) {
      const CVXUnit* unit = SiegeUnit(handle);
      const CVXScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
      if (c && !c->projectileClass.empty() && c->projectileClass != CLASS_TEXT_UNSET) ++shooters;
    }
    // Without enough crew, the attackers go in at once only if more than half of them have a
    // projectile class: 4 of 7 attack, 3 of 7 wait.
    outcome.wait = shooters <= attackers.size() / 2;
  }

  // Finish scripts of the units' ended commands may erase the target: it is
  // looked up again by its handle before every unit.
  const auto liveTarget = [targetHandle] { return ObjectCast<CVXScriptObj>(HandleGet(targetHandle)); };
  if (outcome.wait) {
    for (THandle handle : attackers) {
      CVXUnit* unit = SiegeUnit(handle);
      if (!unit) continue;
      CVXScriptObj* live = liveTarget();
      if (!live) break;
      unit->ClearCommands(false);
      if ((unit = SiegeUnit(handle)) == nullptr) continue;
      // Read before the orders, since the unit may be gone once they are given.
      const bool hero = SiegeIsHero(*unit);
      TPoint base = spot;
      if (!found) {
        const TPoint own = AIMapPosOf(*unit);
        // With no catapult to gather behind, each unit waits beyond the siege spot nearest to
        // itself; otherwise all use the position of the last catapult found or placed.
        base = FindSiegeSpot(own.x, own.y, settlement, live, mover);
      }
      if (base == TPoint{-1, -1}) continue;
      const TPoint w = SiegeWaitPoint(base, targetPos);
      CVXCmd* move = CVXScriptObj::CreateCommand(unit, "move", CMDKIND_POINT, TVXCmdArgs{w.x, w.y});
      CVXCmd* idle = CVXScriptObj::CreateCommand(unit, "idle", CMDKIND_VOID);
      if (move) {
        if (!unit->AddCommand(move, false)) delete move;
        // Idle is queued behind the move before the running command is removed, because the unit
        // may not survive that removal. Clearing the pointer keeps the delete below for the case
        // where no move was made.
        if (idle && !unit->AddCommand(idle, false)) delete idle;
        idle = nullptr;
        (void)unit->RemoveCommand(0);
      }
      delete idle;
      if (hero) break;
    }
  } else {
    const char* method = isGate ? "ai_attack_gate" : "attack";
    for (THandle handle : attackers) {
      const CVXUnit* unit = SiegeUnit(handle);
      if (!unit) continue;
      const bool hero = SiegeIsHero(*unit);
      if (!liveTarget()) break;
      TVXCmdArgs args;
      args.target = targetHandle;
      if (!SiegeCommand(handle, method, CMDKIND_OBJECT, args) && SiegeUnit(handle)) {
        NoOpReport("Squad::Siege - Command %s not found", method);
      }
      if (hero) break;
    }
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// The natives. Arguments come off the stack last first.

namespace {

i32 SiegeNatSquad(TScriptStack& s, const void*) {
  // All arguments are popped before any check, so an early return leaves none of them on the
  // stack.
  const u16 attackState = static_cast<u16>(s.Pop<i32>());
  const u16 siegeState = static_cast<u16>(s.Pop<i32>());
  const i32 maxCats = s.Pop<i32>();
  const TScriptObjRef ref = s.PopRef();
  const u32 word = static_cast<u32>(s.Pop<i32>());
  TVXSquad* squad = GetSquadOfWord(word);
  if (!squad || (squad->Flags & SF_NOAI)) return SCRIPT_CONTINUE;
  // State and time are set before the target is checked, so they change even when the target
  // proves invalid.
  squad->State = attackState;
  squad->StateSetTime = SiegeNow(*squad);
  auto* target = ObjectCast<CVXScriptObj>(ScriptRefObject(ref));
  if (!target) {
    NoOpReport("Parameter #1 in function 'Squad::Siege' is uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  // A copy: the units' finish scripts may change the squad.
  const std::vector<THandle> units(squad->Units.handles.begin(), squad->Units.handles.end());
  (void)RunSiege(units, *target, maxCats, siegeState);
  return SCRIPT_CONTINUE;
}

i32 SiegeNatObjList(TScriptStack& s, const void*) {
  const u16 siegeState = static_cast<u16>(s.Pop<i32>());
  const i32 maxCats = s.Pop<i32>();
  const TScriptObjRef ref = s.PopRef();
  ObjList* list = ScriptPopObjList(s);
  auto* target = ObjectCast<CVXScriptObj>(ScriptRefObject(ref));
  if (!target) {
    NoOpReport("Parameter #1 in function 'ObjList::Siege' is uninitialized or invalid object.");
  } else if (list) {
    // Copied because scripts run by the orders may change the list during the siege.
    const std::vector<THandle> units(list->handles.begin(), list->handles.end());
    (void)RunSiege(units, *target, maxCats, siegeState);
  }
  // Reached with a valid target or without one, so the popped list is released on both paths.
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterSiegeNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr auto SQUAD = static_cast<TScriptType>(SCRIPT_TYPE_SQUAD);
  constexpr auto LIST = static_cast<TScriptType>(SCRIPT_TYPE_OBJLIST);
  RegisterNative(vm, &SiegeNatObjList, "ObjList::Siege", SCRIPT_TYPE_VOID, {LIST, OBJ, INT, INT});
  // The three integers are the catapult limit, the state for new builder squads and the state for
  // the squad itself; the list version lacks the last. The order must match the pops above, read
  // backwards.
  RegisterNative(vm, &SiegeNatSquad, "Squad::Siege", SCRIPT_TYPE_VOID, {SQUAD, OBJ, INT, INT, INT});
  return 0;
}
