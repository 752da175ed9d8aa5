/*
 * Groups a player's units into squads by where they are bound and keeps running totals of their
 * number, strength and script classes. AddUnit counts a unit and passes it to SetUnitDest, which
 * picks, redirects or creates its squad; RemoveUnit undoes both. A squad's word holds its index in
 * Squads, so nothing here erases a squad outside a load: one that has emptied stays in place until
 * AllocSquad hands it out again. Moving the first unit of a squad can make its other units be
 * placed again through PlaceOthersAgain, so SetUnitDest may re-enter itself.
 */
#include "game/ai/CVXArmy.h"

#include <algorithm>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/AIShared.h"
#include "game/buildings/CVXShip.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"

#include "zovm/base/SyncGuard.h"

namespace {

CVXUnit* ArmyUnitOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

bool IsHeroUnit(const CVXUnit& unit) { return (unit.dwFlags & MAPOBJ_HERO) != 0; }
bool IsShipUnit(CVXUnit& unit) { return ObjectCast<CVXShip>(&unit) != nullptr; }
bool IsDruidUnit(CVXUnit& unit) { return ObjectCast<CVXDruid>(&unit) != nullptr; }

// Whether two units stand at most SQUAD_JOIN_DISTANCE apart (map positions).
bool WithinJoinDistance(const CVXUnit& a, const CVXUnit& b) {
  TPoint pa, pb;
  a.GetMapPos(pa);
  b.GetMapPos(pb);
  const i64 dx = i64{pa.x} - pb.x, dy = i64{pa.y} - pb.y;
  // The box test comes first because it bounds the squares: at most 512 * 512 * 2 = 524288, which
  // fits the 32-bit root below, while distant units could wrap and look near. Offsets of 200 and
  // 150 give a distance of 250 and join; 300 and 400 pass the box but give 500 and do not.
  if (dx > SQUAD_JOIN_DISTANCE * 2 || dx < -SQUAD_JOIN_DISTANCE * 2 || dy > SQUAD_JOIN_DISTANCE * 2 ||
      dy < -SQUAD_JOIN_DISTANCE * 2) {
    return false;
  }
  return static_cast<i32>(ISqrt(static_cast<u32>(dx * dx + dy * dy))) <= SQUAD_JOIN_DISTANCE;
}

std::string ClassNameOf(const CVXUnit& unit) {
  const CVXScriptClass* scriptClass = unit.GetScriptClass();
  return scriptClass ? scriptClass->name : std::string();
}

void SetSquadDestination(TVXSquad& squad, u16 gaika) {
  // The old area must be reported before the assignment below overwrites it; an unchanged
  // destination reports nothing.
  if (squad.DestGAIKA != gaika) AISetSquadDest(squad.Id, squad.DestGAIKA, gaika);
  squad.DestGAIKA = gaika;
}

}  // namespace

// The mask keeps the index in 0..15. Squad 0 is made here, and since the searches for squads start
// at index 1, units are not placed in it by this code.
CVXArmy::CVXArmy(ThreadManager* wheel, i32 player) : Player(player & 15), Wheel(wheel) { (void)NewSquad(); }

CVXArmy::~CVXArmy() = default;

u32 CVXArmy::Now() const { return Wheel ? Wheel->CurrentTime : 0; }

TVXSquad* CVXArmy::NewSquad() {
  if (!Wheel || Squads.size() >= SQUAD_INDEX_LIMIT) return nullptr;
  // The index is the size before the push, so the squad's word and its place agree; a load rejects
  // an army where they differ.
  const u32 index = static_cast<u32>(Squads.size());
  Squads.push_back(std::make_unique<TVXSquad>(Wheel, MakeSquadWord(Player, index)));
  Squads.back()->AllocThreadSlots();
  return Squads.back().get();
}

// The caller passes negative numbers to take a unit out again.
void CVXArmy::ChangeTotals(const CVXUnit& unit, i32 units, i64 eval) {
  const bool civil = IsPeacefulOrAnimal(&unit);
  i32& count = civil ? CivUnits : MilUnits;
  i32& sum = civil ? CivEval : MilEval;
  count = AddSaturated(count, units);
  sum = AddSaturated(sum, eval);
}

void CVXArmy::AddUnit(CVXUnit& unit) {
  if (unit.HasFlag(UNITFLAG_NOT_COUNTED)) return;
  ChangeTotals(unit, 1, CalcUnitEval(unit));
  i32& count = ClassCount[ClassNameOf(unit)];
  count = AddSaturated(count, 1);
  (void)SetUnitDest(unit, GetObjGAIKA(&unit));
}

void CVXArmy::RemoveUnit(CVXUnit& unit) {
  if (unit.HasFlag(UNITFLAG_NOT_COUNTED)) return;
  if (unit.squad != 0) {
    if (TVXSquad* squad = GetSquadOfWord(unit.squad)) {
      // Cleared first, so the unit no longer names the squad while the squad drops it.
      unit.squad = 0;
      (void)squad->RemoveUnit(unit.handle);
    }
  }
  // Widened to 64 bits before the minus sign, so that negating the lowest 32-bit value cannot
  // overflow.
  ChangeTotals(unit, -1, -i64{CalcUnitEval(unit)});
  // A lookup with find creates no entry for a class that was never counted. The entry of a class
  // whose last unit leaves stays, at 0.
  if (auto it = ClassCount.find(ClassNameOf(unit)); it != ClassCount.end()) it->second = AddSaturated(it->second, -1);
}

i32 CVXArmy::GetClassCount(const std::string& className) const {
  const auto it = ClassCount.find(className);
  return it == ClassCount.end() ? 0 : it->second;
}

i32 CVXArmy::GetSquadEvalSum() const {
  i64 sum = 0;
  for (const auto& squad : Squads) sum += squad->Eval;
  return static_cast<i32>(std::clamp<i64>(sum, INT32_MIN, INT32_MAX));
}

// A squad handed out again still has the state, flags, areas and times of its former use, so
// callers set what they need. Until a unit is added it still counts as empty, and a second call
// would return the same squad.
TVXSquad* CVXArmy::AllocSquad() {
  for (size_t i = 1; i < Squads.size(); ++i) {
    TVXSquad& squad = *Squads[i];
    if (squad.Eval != 0 || !squad.IsEmpty()) continue;
    // What it saw and who fought it belong to its former units.
    squad.Enemies.Clear();
    squad.Strangers.Clear();
    squad.LastAttacker = HANDLE_NONE;
    return &squad;
  }
  return NewSquad();
}

u16 CVXArmy::OrderDestOf(const TVXSquad* squad) { return squad ? squad->GetOrderDest() : 0; }

i16 CVXArmy::OrderPriorityOf(const TVXSquad* squad) {
  if (!squad || squad->Order < 0) return 0;
  const CVXAI* ai = GetPlayerAI(squad->GetPlayer());
  if (!ai || !ai->ExecutionAI) return 0;
  const size_t at = static_cast<size_t>(squad->Order);
  return at < ai->ExecutionAI->Todo.size() ? ai->ExecutionAI->Todo[at].Priority : 0;
}

void CVXArmy::SendSquad(TVXSquad& squad, i16 priority, u16 dest) {
  CVXAI* ai = GetPlayerAI(Player);
  if (!ai || !ai->ExecutionAI) return;
  const u16 index = static_cast<u16>(squad.GetIndex());
  const i32 at = ai->ExecutionAI->AddOrder(priority, AIORDER_SEND_SQUAD, index, dest, 0);
  // The queue ties a send order to its squad; where it has not, the squad
  // takes the entry and follows its destination here.
  const std::vector<AIOrder>& todo = ai->ExecutionAI->Todo;
  // The index must fit the 16-bit Order field, and the entry must be a send order for this very
  // squad before the squad is tied to it.
  if (squad.Order < 0 && at >= 0 && at <= INT16_MAX && static_cast<size_t>(at) < todo.size() &&
      todo[static_cast<size_t>(at)].Kind == AIORDER_SEND_SQUAD && todo[static_cast<size_t>(at)].Source == index) {
    AIChangeSquadDest(squad.Id, 0, dest);
    squad.Order = static_cast<i16>(at);
  }
}

void CVXArmy::PlaceOthersAgain(TVXSquad& squad, THandle except, u16 gaika) {
  // A copy: placing a unit may take it out of the squad. Units that left it
  // meanwhile are not placed twice.
  const std::vector<THandle> units(squad.Units.handles.begin(), squad.Units.handles.end());
  for (THandle other : units) {
    CVXUnit* member = other == except ? nullptr : ArmyUnitOf(other);
    if (member && member->squad == squad.Id) (void)SetUnitDest(*member, gaika);
  }
}

// The cases are tried in a fixed order: hero, member of a hero's army, staying put, joining a
// fitting squad, redirecting the squad the unit leads, and last a new squad. The hero cases come
// first so that a hero's army is not split by the distance and size rules below.
TVXSquad* CVXArmy::SetUnitDest(CVXUnit& unit, u16 gaika) {
  if (unit.HasFlag(UNITFLAG_NOT_COUNTED)) return nullptr;
  const THandle self = unit.handle;
  TVXSquad* cur = GetUnitSquad(&unit);

  // A hero leads a squad of his own with his whole army.
  if (IsHeroUnit(unit)) {
    // A hero who already has a squad only redirects it; his units follow because they are in the
    // same squad.
    if (cur) {
      SetSquadDestination(*cur, gaika);
      return cur;
    }
    TVXSquad* squad = AllocSquad();
    if (!squad) return nullptr;
    squad->State = 0;
    squad->LastFight = 0;
    // Zeroed before the destination is set, so that a reused squad reports a move from 0 and not
    // from the area of its former units.
    squad->DestGAIKA = squad->GAIKAIn = squad->SrcGAIKA = 0;
    squad->Flags = unit.HasFlag(UNITFLAG_NOAI) ? SF_NOAI : 0;
    SetSquadDestination(*squad, gaika);
    (void)squad->AddUnit(self);
    if (auto* hero = ObjectCast<CVXHero>(&unit)) {
      // A copy, so the loop does not depend on what AddUnit may do to the hero's list.
      const std::vector<THandle> army(hero->army.handles.begin(), hero->army.handles.end());
      for (THandle member : army) (void)squad->AddUnit(member);
    }
    squad->StateSetTime = static_cast<i32>(Now());
    return squad;
  }

  // A unit of a hero's army goes with its hero.
  if (unit.hero != HANDLE_NONE) {
    CVXUnit* hero = unit.GetHero();
    TVXSquad* squad = hero && hero->squad != 0 ? GetSquadOfWord(hero->squad) : nullptr;
    // Without a squad for the hero the unit stays unplaced for now; placing the hero later brings
    // in his whole army.
    if (!squad) return nullptr;
    if (unit.squad != squad->Id) (void)squad->AddUnit(self);
    return squad;
  }

  // The first handle is the leader. In a locked squad the other units stay whatever area is asked
  // for, while the leader goes on and redirects the whole squad.
  const bool isLeader = cur && !cur->Units.handles.empty() && cur->Units.handles.front() == self;
  if (cur && !isLeader && cur->IsLocked()) return cur;
  const bool civil = IsPeacefulOrAnimal(&unit);
  // Read before the unit moves, because leaving the squad may change it. These values decide which
  // squads fit, and a new squad inherits them.
  const u16 orderDest = OrderDestOf(cur);
  const u16 state = cur ? cur->State : 0;
  u16 flags = cur ? cur->Flags : (civil ? SF_PEACEFUL : 0);
  // A unit with this flag fits only squads that carry SF_NOAI too, even if its present squad does
  // not.
  if (unit.HasFlag(UNITFLAG_NOAI)) flags |= SF_NOAI;
  const i32 lastFight = cur ? cur->LastFight : 0;
  const u16 src = cur ? cur->SrcGAIKA : 0;

  // Near its leader and bound for the same area it stays.
  if (cur && gaika == cur->DestGAIKA && !isLeader) {
    const CVXUnit* leader = cur->GetLeader();
    if (leader && !IsHeroUnit(*leader) && WithinJoinDistance(unit, *leader)) return cur;
  }

  if (!IsShipUnit(unit) && (!cur || !cur->IsLocked())) {
    const bool druid = IsDruidUnit(unit);
    const u32 freedom = unit.HasFlag(UNITFLAG_SPEC_FREEDOM);
    for (size_t i = 1; i < Squads.size(); ++i) {
      TVXSquad& squad = *Squads[i];
      // Everything the squad is doing must match, including where its order sends it. A squad of 9
      // can still take a tenth unit; one of 10 is passed over.
      if (squad.DestGAIKA != gaika || squad.State != state || squad.Flags != flags ||
          squad.Units.handles.size() >= SQUAD_JOIN_LIMIT || squad.GetOrderDest() != orderDest) {
        continue;
      }
      CVXUnit* first = squad.GetLeader();
      // Empty squads drop out here, having no leader. Ships take no company, and druids join only
      // druids.
      if (!first || IsHeroUnit(*first) || first == &unit || IsShipUnit(*first) || IsDruidUnit(*first) != druid ||
          first->HasFlag(UNITFLAG_SPEC_FREEDOM) != freedom || !WithinJoinDistance(unit, *first)) {
        continue;
      }
      if (&squad != cur) (void)squad.AddUnit(self);
      squad.LastFight = std::max(squad.LastFight, lastFight);
      // The units left behind have a new leader and may stand too far from him, so each is placed
      // again for the old destination.
      if (isLeader) PlaceOthersAgain(*cur, self, cur->DestGAIKA);
      return GetUnitSquad(&unit);
    }
  }

  if (isLeader) {
    const u16 previous = cur->DestGAIKA;
    SetSquadDestination(*cur, gaika);
    // An unlocked squad goes on with its leader alone, unless others still fit. If it was bound
    // for area 3 and the leader is sent to 5, the squad becomes one for 5 and the rest are placed
    // again for 3, in other squads or new ones. A locked squad goes as a whole.
    if (!cur->IsLocked()) PlaceOthersAgain(*cur, self, previous);
    return GetUnitSquad(&unit);
  }

  // Read while the unit is still in its old squad, whose order the new squad is to repeat.
  const i16 priority = OrderPriorityOf(cur);
  TVXSquad* squad = AllocSquad();
  // An army of SQUAD_INDEX_LIMIT squads, none empty: the unit stays where it is.
  if (!squad) return cur;
  squad->State = state;
  squad->SrcGAIKA = src;
  squad->LastFight = lastFight;
  squad->Flags = flags;
  SetSquadDestination(*squad, gaika);
  (void)squad->AddUnit(self);
  squad->StateSetTime = static_cast<i32>(Now());
  if (orderDest != 0 && cur && cur->GetPlayer() == squad->GetPlayer()) SendSquad(*squad, priority, orderDest);
  return squad;
}

// Each unit first gets a squad of its own in the forming state, then SetUnitDest merges it into an
// earlier one that fits. Twelve matching units close together give two words: units 2 to 10 join
// the first squad, unit 11 starts the second and unit 12 joins that. Each unit is handled by its
// own player's army, so out may name squads of several players.
void CVXArmy::Squadize(const ObjList& units, std::deque<u32>& out, u16 state) {
  out.clear();
  const std::vector<THandle> list(units.handles.begin(), units.handles.end());
  for (THandle handle : list) {
    CVXUnit* unit = ArmyUnitOf(handle);
    CVXArmy* army = unit ? GetPlayerArmy(unit->GetPlayerIndex()) : nullptr;
    if (!army) continue;
    const TVXSquad* cur = GetUnitSquad(unit);
    const bool civil = IsPeacefulOrAnimal(unit);
    const u16 flags = cur ? cur->Flags : (civil ? SF_PEACEFUL : 0);
    const u16 orderDest = OrderDestOf(cur);
    const i16 priority = OrderPriorityOf(cur);
    const i32 stateTime = cur ? cur->StateSetTime : static_cast<i32>(army->Now());
    const i32 lastFight = cur ? cur->LastFight : 0;
    const u16 src = cur ? cur->SrcGAIKA : 0;
    const u16 dest = cur ? cur->DestGAIKA : GetObjGAIKA(unit);
    TVXSquad* squad = army->AllocSquad();
    if (!squad) continue;
    // The lock is dropped because SetUnitDest does not look for another squad for the leader of a
    // locked one, and nothing would merge.
    u16 newFlags = static_cast<u16>(flags & ~(SF_LOCKED | SF_NOAI));
    if (unit->HasFlag(UNITFLAG_NOAI)) newFlags |= SF_NOAI;
    squad->Flags = newFlags;
    squad->State = SQUAD_STATE_FORMING;
    squad->StateSetTime = stateTime;
    squad->LastFight = lastFight;
    squad->SrcGAIKA = src;
    SetSquadDestination(*squad, dest);
    (void)squad->AddUnit(handle);
    if (orderDest != 0) army->SendSquad(*squad, priority, orderDest);
    const TVXSquad* placed = army->SetUnitDest(*unit, dest);
    // A size of 1 means the unit found no squad to join and starts one; units that merged are
    // covered by a word already listed.
    if (placed && placed->Units.handles.size() == 1) out.push_back(placed->Id);
  }
  // The final state is set only after all units are placed, since a squad that left the forming
  // state earlier would no longer match the units still to come.
  for (u32 word : out) {
    if (TVXSquad* squad = GetSquadOfWord(word)) {
      squad->State = state;
      squad->StateSetTime = static_cast<i32>(Now());
    }
  }
}

void CVXArmy::Persist(CVXPersistStream& stream) {
  CVXPersistTag scope(stream, "army");
  stream.PersistInt(MilEval, "MilEval");
  stream.PersistInt(MilUnits, "MilUnits");
  stream.PersistInt(CivEval, "CivEval");
  stream.PersistInt(CivUnits, "CivUnits");
  {
    CVXPersistSection section(stream, "Squads");
    i32 count = static_cast<i32>(Squads.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      // Squad 0 always exists, and a word names at most SQUAD_INDEX_LIMIT squads.
      if (count < 1 || static_cast<u32>(count) > SQUAD_INDEX_LIMIT) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(count), 4);
      Squads.clear();
      for (i32 i = 0; i < count; ++i) {
        CVXPersistTag tag(stream, "object");
        TVXSquad* squad = nullptr;
        PersistObjPointer(squad, stream, "Squad");
        if (!squad) ThrowPersistError(ERR_INVALIDFORMAT);
        // Claimed before the unique_ptr takes the pointer, as a squad with two owners would be
        // deleted twice.
        stream.ClaimOwnership(squad);
        Squads.emplace_back(squad);
      }
    } else {
      for (auto& squad : Squads) {
        CVXPersistTag tag(stream, "object");
        TVXSquad* object = squad.get();
        PersistObjPointer(object, stream, "Squad");
      }
    }
  }
  {
    CVXPersistSection section(stream, "ClassCount");
    i32 count = static_cast<i32>(ClassCount.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(count), 8);
      ClassCount.clear();
      for (i32 i = 0; i < count; ++i) {
        std::string name;
        i32 value = 0;
        {
          CVXPersistTag tag(stream, "key");
          stream.PersistString(name, "UC");
        }
        {
          CVXPersistTag tag(stream, "value");
          stream.PersistInt(value, "UC");
        }
        // A save writes each class once.
        if (!ClassCount.emplace(std::move(name), value).second) ThrowPersistError(ERR_INVALIDFORMAT);
      }
    } else {
      for (auto& [name, value] : ClassCount) {
        // Map keys are const, so a copy is passed to the stream.
        std::string key = name;
        {
          CVXPersistTag tag(stream, "key");
          stream.PersistString(key, "UC");
        }
        {
          CVXPersistTag tag(stream, "value");
          stream.PersistInt(value, "UC");
        }
      }
    }
  }
  // The player and the thread manager are not saved with the army but taken from squad 0, which
  // the count check above guarantees. Without the manager NewSquad could add no squads after a
  // load.
  if (!stream.loading) return;
  // Every squad's word must name its own place: units and areas find
  // squads by these words.
  Player = SquadWordPlayer(Squads[0]->Id);
  for (size_t i = 0; i < Squads.size(); ++i) {
    // Two squads saved in swapped places, for instance, fail here at index 0 or 1.
    if (Squads[i]->Id != MakeSquadWord(Player, static_cast<u32>(i))) ThrowPersistError(ERR_INVALIDFORMAT);
  }
  Wheel = Squads[0]->GetThreadManager();
}
