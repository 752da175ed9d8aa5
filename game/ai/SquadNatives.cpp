/*
 * Implements the script functions that read and steer AI squads. A script holds a squad as a
 * 16-bit word of player and index; most handlers pop their arguments last to first, turn the word
 * into a squad through ScriptSquad and push a default when there is none. Simple readers, unit
 * sums and unit tests are templates filled in with small functions, while commands go to
 * SquadCommand and movement orders to the order queue of the squad's player. Units are kept as
 * handles and resolved when used, since a unit may be gone while its handle is still listed. The
 * food functions search the army's supply squads and the map's settlements.
 */
#include "game/ai/SquadNatives.h"

#include <algorithm>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType SQ = static_cast<TScriptType>(SCRIPT_TYPE_SQUAD);
constexpr TScriptType GK = static_cast<TScriptType>(SCRIPT_TYPE_GAIKA);
// A wagon this much farther than a settlement still goes before a new one is sent.
constexpr i64 SQUAD_WAGON_HEAD_START = 300;
// A settlement sends a food wagon only above this much food.
constexpr i32 SQUAD_WAGON_MIN_STOCK = 99;
// A hero takes over squads of at most this many units.
constexpr size_t SQUAD_ATTACH_LIMIT = 50;

// Null for an empty handle, an object that is gone or one that is not a unit, so callers test the
// result instead of the handle.
CVXUnit* SquadUnitAt(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

// The clock that StateSetTime is stamped with and measured against; both sides must use it for
// SquadStateTimeOf to make sense.
i64 SquadNow(const TVXSquad& squad) {
  return squad.GetThreadManager() ? static_cast<i64>(squad.GetThreadManager()->CurrentTime) : 0;
}

TPoint SquadMapPos(const CVXScriptObj& object) {
  TPoint at;
  object.GetMapPos(at);
  return at;
}

// The squad a popped word names.
TVXSquad* SquadPop(TScriptStack& s) { return ScriptSquad(s.Pop<i32>()); }

// Readers of one field, 0 for no squad.
template <i32 (*READ)(const TVXSquad&)>
i32 SquadNatRead(TScriptStack& s, const void*) {
  // READ is called for an existing squad only, so the functions passed in take a reference and
  // need no null test.
  const TVXSquad* squad = SquadPop(s);
  s.Push<i32>(squad ? READ(*squad) : 0);
  return SCRIPT_CONTINUE;
}
i32 SquadEvalOf(const TVXSquad& q) { return q.Eval; }
i32 SquadStateOf(const TVXSquad& q) { return q.State; }
// Time since the state was last set: a clock of 5000 and a stamp of 3000 give 2000. The
// subtraction is done in 64 bits before clamping.
i32 SquadStateTimeOf(const TVXSquad& q) { return ClampToI32(SquadNow(q) - q.StateSetTime); }
// Counts the listed handles without resolving them, so it can exceed the number of units the sums
// below visit.
i32 SquadSizeOf(const TVXSquad& q) { return static_cast<i32>(q.Units.handles.size()); }
i32 SquadSrcOf(const TVXSquad& q) { return q.SrcGAIKA; }
i32 SquadDestOf(const TVXSquad& q) { return q.DestGAIKA; }
i32 SquadInOf(const TVXSquad& q) { return q.GAIKAIn; }
i32 SquadOrderDestOf(const TVXSquad& q) { return q.GetOrderDest(); }
// A queued order's destination goes before the squad's own. With order 7 and DestGAIKA 3 the
// answer is 7; an order of 0 means none and gives 3.
i32 SquadAIDestOf(const TVXSquad& q) {
  const u16 order = q.GetOrderDest();
  return order != 0 ? order : q.DestGAIKA;
}
i32 SquadFlagsOf(const TVXSquad& q) { return q.Flags; }
i32 SquadLastFightOf(const TVXSquad& q) { return q.LastFight; }

// Sums over the living units, in 64 bits, saturated.
template <i64 (*VALUE)(const CVXUnit&)>
i32 SquadSumOf(const TVXSquad& q) {
  // Handles that no longer lead to a unit add nothing.
  i64 sum = 0;
  for (THandle handle : q.Units.handles) {
    if (const CVXUnit* unit = SquadUnitAt(handle)) sum += VALUE(*unit);
  }
  return ClampToI32(sum);
}
// These three widen a field to 64 bits and serve as the VALUE argument of SquadSumOf, which in
// turn serves as a READ argument of SquadNatRead.
i64 SquadUnitHealth(const CVXUnit& u) { return u.health; }
i64 SquadUnitMaxHealth(const CVXUnit& u) { return u.maxhealth; }
i64 SquadUnitFood(const CVXUnit& u) { return u.food; }

// Tests over the units: true for an empty squad, false for no squad.
template <bool (*TEST)(const CVXUnit&)>
i32 SquadNatAll(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  // Starts true for an existing squad and falls at the first unit failing the test. Handles
  // without a unit are passed over, so a squad with no living unit also answers true.
  bool all = squad != nullptr;
  if (squad) {
    for (THandle handle : squad->Units.handles) {
      const CVXUnit* unit = SquadUnitAt(handle);
      if (unit && !TEST(*unit)) {
        all = false;
        break;
      }
    }
  }
  s.PushBool(all);
  return SCRIPT_CONTINUE;
}
bool SquadUnitInHolder(const CVXUnit& u) { return u.IsInHolder(); }
bool SquadUnitFree(const CVXUnit& u) { return u.HasFlag(UNITFLAG_SPEC_FREEDOM) != 0; }

// Player ids are 1-based in scripts and 0-based in GetPlayerArmy. The answer is the length of the
// army's squad array, whose entries may be null.
i32 SquadNatNumSquads(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const CVXArmy* army = id >= 1 && id <= AI_PLAYER_COUNT ? GetPlayerArmy(id - 1) : nullptr;
  s.Push<i32>(army ? static_cast<i32>(army->Squads.size()) : 0);
  return SCRIPT_CONTINUE;
}

// Packs the word without checking that the squad exists; that happens when the word is used. Id 3
// and squad 5 give 2 | 80 = 82. The unsigned arithmetic makes odd input wrap instead of overflow:
// id 0 becomes player bits 15, and squad 4096 becomes index 0.
i32 SquadNatGetSquad(TScriptStack& s, const void*) {
  const u32 n = static_cast<u32>(s.Pop<i32>());
  const u32 id = static_cast<u32>(s.Pop<i32>());
  s.Push<i32>(static_cast<i32>(((id - 1) & 15) | ((n * 16) & 0xFFFF)));
  return SCRIPT_CONTINUE;
}

i32 SquadNatUnitSquad(TScriptStack& s, const void*) {
  const CVXUnit* unit = NativeSelf<CVXUnit>(s.PopRef(), "Unit::GetSquad");
  s.Push<i32>(unit ? unit->squad : 0);
  return SCRIPT_CONTINUE;
}

// Reads the word alone, so it answers for a squad that does not exist too: 82 & 15 is 2, which
// gives id 3.
i32 SquadNatPlayer(TScriptStack& s, const void*) {
  s.Push<i32>((s.Pop<i32>() & 15) + 1);
  return SCRIPT_CONTINUE;
}

// The mask keeps the value non-negative, so the division equals dropping the 4 player bits: 82 /
// 16 is 5.
i32 SquadNatNo(TScriptStack& s, const void*) {
  s.Push<i32>((s.Pop<i32>() & 0xFFFF) / 16);
  return SCRIPT_CONTINUE;
}

// The stamp is renewed even when the state stays the same, which restarts the time
// SquadStateTimeOf reports.
i32 SquadNatSetState(TScriptStack& s, const void*) {
  const i32 state = s.Pop<i32>();
  if (TVXSquad* squad = SquadPop(s)) {
    squad->State = static_cast<u16>(state);
    squad->StateSetTime = static_cast<i32>(SquadNow(*squad));
  }
  return SCRIPT_CONTINUE;
}

// (sq, nState, nSetFlags, nClrFlags) off the stack.
struct TSquadStateArgs {
  TVXSquad* squad;
  u16 state, set, clear;
};
// Pops in the reverse of the declared order. Arguments declared after these four, such as a
// command text or target, must be popped before this is called. The three numbers keep their low
// 16 bits.
TSquadStateArgs SquadPopStateArgs(TScriptStack& s) {
  TSquadStateArgs a{};
  a.clear = static_cast<u16>(s.Pop<i32>());
  a.set = static_cast<u16>(s.Pop<i32>());
  a.state = static_cast<u16>(s.Pop<i32>());
  a.squad = SquadPop(s);
  return a;
}

i32 SquadNatSetStateFlags(TScriptStack& s, const void*) {
  const TSquadStateArgs a = SquadPopStateArgs(s);
  if (a.squad) {
    a.squad->State = a.state;
    // Set is applied first and clear second, so a bit named in both ends up clear: flags 1, set 6
    // and clear 2 give 7 and then 5.
    a.squad->Flags = static_cast<u16>((a.squad->Flags | a.set) & ~a.clear);
    a.squad->StateSetTime = static_cast<i32>(SquadNow(*a.squad));
  }
  return SCRIPT_CONTINUE;
}

// No squad or no leader gives an empty reference.
i32 SquadNatLeader(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  const CVXUnit* leader = squad ? squad->GetLeader() : nullptr;
  s.PushRef(leader ? TScriptObjRef{leader->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 SquadNatUnits(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  // The list is made before the squad is tested, so a word naming no squad still hands the script
  // an empty list.
  ObjList* list = ScriptNewObjList();
  if (squad && list) {
    for (THandle handle : squad->Units.handles) list->Add(handle);
  }
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

// Passes a default-built TSquadCommand where the SetCmd forms fill one in. The squad goes on
// untested and may be null.
i32 SquadNatClrCmd(TScriptStack& s, const void*) {
  const TSquadStateArgs a = SquadPopStateArgs(s);
  SquadCommand(a.squad, a.state, a.set, a.clear, TSquadCommand{});
  return SCRIPT_CONTINUE;
}

i32 SquadNatSetCmd(TScriptStack& s, const void*) {
  // The text is the last argument and so comes off first. The local string must stay in scope
  // until SquadCommand returns, because the command is built from its c_str().
  const std::string method = NativePopText(s);
  const TSquadStateArgs a = SquadPopStateArgs(s);
  SquadCommand(a.squad, a.state, a.set, a.clear,
               TSquadCommand{method.c_str(), CMDKIND_VOID, {0, 0}, HANDLE_NONE, "Squad::SetCmd"});
  return SCRIPT_CONTINUE;
}

// The point was pushed after the text, so it is popped before it.
i32 SquadNatSetCmdPoint(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  const std::string method = NativePopText(s);
  const TSquadStateArgs a = SquadPopStateArgs(s);
  SquadCommand(a.squad, a.state, a.set, a.clear, TSquadCommand{method.c_str(), CMDKIND_POINT, {p.x, p.y}});
  return SCRIPT_CONTINUE;
}

i32 SquadNatSetCmdObj(TScriptStack& s, const void*) {
  // Looked up quietly so that the report below can depend on the squad: a squad with SF_NOAI, or
  // no squad, gets no message.
  const CVXScriptObj* target = NativeQuiet<CVXScriptObj>(s.PopRef());
  const std::string method = NativePopText(s);
  const TSquadStateArgs a = SquadPopStateArgs(s);
  if (!target && a.squad && !(a.squad->Flags & SF_NOAI)) {
    NoOpReport("Parameter #5 in function 'Squad::SetCmdObj' is uninitialized or invalid object.");
  }
  // Called without a target as well; the last argument then is false and tells SquadCommand that
  // the object was missing.
  SquadCommand(a.squad, a.state, a.set, a.clear,
               TSquadCommand{method.c_str(), CMDKIND_OBJECT, {0, 0}, target ? target->handle : HANDLE_NONE,
                             "Squad::SetCmdObj"},
               target != nullptr);
  return SCRIPT_CONTINUE;
}

// The order queue of a squad's player; null without an AI.
CExecutionAI* SquadQueue(const TVXSquad& squad) {
  CVXAI* ai = GetPlayerAI(squad.GetPlayer());
  return ai ? ai->ExecutionAI.get() : nullptr;
}

// The weight is clamped to 16 bits, not cut, so 40000 becomes 32767 and keeps its sign. An area
// outside 0..65535 is dropped because the cast would turn it into another one. Squads with SF_NOAI
// get no order, and a refusal by the queue is not reported to the script.
i32 SquadNatSendTo(TScriptStack& s, const void*) {
  const i32 weight = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  const TVXSquad* squad = SquadPop(s);
  CExecutionAI* queue = squad ? SquadQueue(*squad) : nullptr;
  // The queue refuses an area the player does not know.
  if (queue && !(squad->Flags & SF_NOAI) && gaika >= 0 && gaika <= 0xFFFF) {
    (void)queue->AddOrder(static_cast<i16>(std::clamp<i32>(weight, INT16_MIN, INT16_MAX)), AIORDER_SEND_SQUAD,
                          static_cast<u16>(squad->GetIndex()), static_cast<u32>(gaika), 0);
  }
  return SCRIPT_CONTINUE;
}

// The queue finds the order by the squad's index within its army. Unlike SquadNatSendTo this does
// not look at SF_NOAI.
i32 SquadNatDelOrder(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  if (CExecutionAI* queue = squad ? SquadQueue(*squad) : nullptr) {
    (void)queue->CancelSquadOrder(static_cast<i32>(squad->GetIndex()));
  }
  return SCRIPT_CONTINUE;
}

i32 SquadNatTestFlags(TScriptStack& s, const void*) {
  const u16 mask = static_cast<u16>(s.Pop<i32>());
  const TVXSquad* squad = SquadPop(s);
  // Needs every bit of the mask: flags 5 pass for mask 4 but not for mask 6. A mask of 0 is true
  // for any existing squad.
  s.PushBool(squad && (squad->Flags & mask) == mask);
  return SCRIPT_CONTINUE;
}

// Clear wins over set, as in SquadNatSetStateFlags, but the state and its time stamp stay as they
// are.
i32 SquadNatSetFlags(TScriptStack& s, const void*) {
  const u16 clear = static_cast<u16>(s.Pop<i32>());
  const u16 set = static_cast<u16>(s.Pop<i32>());
  if (TVXSquad* squad = SquadPop(s)) squad->Flags = static_cast<u16>((squad->Flags | set) & ~clear);
  return SCRIPT_CONTINUE;
}

template <bool LOCK>
i32 SquadNatLock(TScriptStack& s, const void*) {
  if (TVXSquad* squad = SquadPop(s)) {
    // The casts bring the result back to 16 bits, since the bit operators work on int.
    squad->Flags = LOCK ? static_cast<u16>(squad->Flags | SF_LOCKED) : static_cast<u16>(squad->Flags & ~SF_LOCKED);
  }
  return SCRIPT_CONTINUE;
}

// The leader's position, not the mean of the units that SquadNatCenter gives; (-1, -1) without a
// leader.
i32 SquadNatPos(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  const CVXUnit* leader = squad ? squad->GetLeader() : nullptr;
  const TPoint at = leader ? SquadMapPos(*leader) : TPoint{-1, -1};
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

i32 SquadNatCount(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const TVXSquad* squad = SquadPop(s);
  i32 count = 0;
  if (squad) {
    for (THandle handle : squad->Units.handles) {
      const CVXUnit* unit = SquadUnitAt(handle);
      const CVXScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
      // The class is asked by name through IsKindOfName; a unit without a script class is not
      // counted.
      if (c && c->IsKindOfName(name.c_str())) ++count;
    }
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

// The food wagons of the army's supply squads (SF_PEACEFUL, from index 1), front to back.
template <class VISIT>
void SquadEachFoodWagon(const CVXArmy& army, VISIT&& visit) {
  // Visits in a fixed order of squad, then handle. SquadNatSendFoodWagon relies on it to settle
  // ties between equally distant wagons.
  for (size_t i = 1; i < army.Squads.size(); ++i) {
    const TVXSquad* supply = army.Squads[i].get();
    if (!supply || !(supply->Flags & SF_PEACEFUL)) continue;
    for (THandle handle : supply->Units.handles) {
      CVXWagon* wagon = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXWagon>(HandleGet(handle));
      if (wagon && wagon->type == RESOURCE_FOOD) visit(*wagon);
    }
  }
}

// The running command of a unit when it is one on an object.
const CVXCmdObject* SquadObjectCommand(const CVXScriptObj& unit) { return ObjectCast<CVXCmdObject>(unit.GetCommand(0)); }

// Counts the load of a wagon when its running command aims at a unit of this squad. Commands
// further back in a wagon's queue do not count. Two such wagons carrying 100 and 50 give 150.
i32 SquadNatFoodComing(TScriptStack& s, const void*) {
  const i32 word = s.Pop<i32>();
  const TVXSquad* squad = ScriptSquad(word);
  const CVXArmy* army = squad ? GetPlayerArmy(squad->GetPlayer()) : nullptr;
  i64 sum = 0;
  if (army) {
    SquadEachFoodWagon(*army, [&](const CVXWagon& wagon) {
      const CVXCmdObject* command = SquadObjectCommand(wagon);
      const CVXUnit* target = command ? SquadUnitAt(command->handle) : nullptr;
      if (target && (target->dwFlags & MAPOBJ_UNIT) && target->squad == squad->Id) sum += wagon.amount;
    });
  }
  s.Push<i32>(ClampToI32(sum));
  return SCRIPT_CONTINUE;
}

// Whether a wagon is free to follow a squad: it has a running command that
// follows no unit and brings nothing to a settlement other than a stronghold.
bool SquadWagonIdle(const CVXWagon& wagon) {
  CVXCmd* running = wagon.GetCommand(0);
  // A wagon with no command at all is not taken, whereas one running a command without an object
  // is.
  if (!running) return false;
  const auto* onObject = ObjectCast<CVXCmdObject>(running);
  if (!onObject) return true;
  CHandleObject* target = onObject->handle == HANDLE_NONE ? nullptr : HandleGet(onObject->handle);
  // A unit as target means the wagon is already following somebody, so taking it would rob that
  // squad of its food.
  if (ObjectCast<CVXUnit>(target)) return false;
  const auto* building = ObjectCast<CVXBuilding>(target);
  const CVXSettlement* home = building ? building->GetSettlement() : nullptr;
  // No home covers a target that is gone, one that is no building and a building without a
  // settlement; the wagon counts as free in these cases.
  return !home || IsBaseTownhall(home);
}

// Picks the nearest idle wagon and the nearest stocked settlement within range of the leader,
// chooses between them and gives the chosen wagon a follow command on the leader. Answers true
// only when that command was accepted.
i32 SquadNatSendFoodWagon(TScriptStack& s, const void*) {
  const i32 range = s.Pop<i32>();
  const i32 amount = s.Pop<i32>();
  const TVXSquad* squad = SquadPop(s);
  const CVXArmy* army = squad ? GetPlayerArmy(squad->GetPlayer()) : nullptr;
  CVXUnit* leader = army ? squad->GetLeader() : nullptr;
  if (!leader) {
    s.PushBool(false);
    return SCRIPT_CONTINUE;
  }
  const TPoint l = SquadMapPos(*leader);
  const i64 reach = range;
  CVXWagon* wagon = nullptr;
  i64 wagonDistance = 0;
  SquadEachFoodWagon(*army, [&](CVXWagon& w) {
    // A wagon loaded with more than the requested amount is passed over; a smaller load is
    // accepted.
    if (w.amount > amount || !SquadWagonIdle(w)) return;
    const i64 d = PointDistance(SquadMapPos(w), l);
    // On equal distance the wagon found first stays, because only a strictly nearer one replaces
    // it.
    if (d > reach || (wagon && d >= wagonDistance)) return;
    wagon = &w;
    wagonDistance = d;
  });
  const CVXSettlement* nearest = nullptr;
  i64 settlementDistance = 0;
  if (g_CurrentMap) {
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* settlement = dynamic_cast<const CVXSettlement*>(slot.get());
      const CVXWarehouse* store = settlement ? settlement->GetWarehouse() : nullptr;
      // The settlement must have a warehouse, belong to the squad's player and hold at least 100
      // food, as a stock of 99 is still refused.
      if (!store || settlement->GetPlayerIndex() != squad->GetPlayer() ||
          store->GetStock(RESOURCE_FOOD) <= SQUAD_WAGON_MIN_STOCK)
        continue;
      const i64 d = PointDistance(settlement->GetCenterPos(), l);
      if (d > reach || (nearest && d >= settlementDistance)) continue;
      nearest = settlement;
      settlementDistance = d;
    }
  }
  CVXUnit* chosen = wagon;
  // With an idle wagon at distance 500, a settlement at 799 makes a new wagon, while one at 800
  // leaves the task to the existing wagon. Without an idle wagon a settlement in range is enough.
  if (nearest && (!wagon || settlementDistance < wagonDistance + SQUAD_WAGON_HEAD_START)) {
    CVXWarehouse* store = nearest->GetWarehouse();
    // The load is limited by the stock: a request for 500 from a stock of 300 makes a wagon with
    // 300.
    chosen = store->CreateCarrier(std::min(amount, store->GetStock(RESOURCE_FOOD)), RESOURCE_FOOD, false);
  }
  bool sent = false;
  if (chosen) {
    // The handle is kept because the unit is looked up again after ClearCommands; the old pointer
    // must not be used past that call without this check.
    const THandle chosenHandle = chosen->handle;
    // Created before the old commands are cleared, so a failure here leaves the wagon doing what
    // it did.
    if (CVXCmd* follow = CVXScriptObj::CreateCommand(chosen, "follow", CMDKIND_OBJECT, TVXCmdArgs{0, 0, leader->handle})) {
      chosen->ClearCommands(false);
      chosen = SquadUnitAt(chosenHandle);
      if (chosen && chosen->AddCommand(follow, false)) {
        // A new wagon runs nothing yet: the follow is in front already.
        if (chosen->GetCommand(0) != follow) (void)chosen->RemoveCommand(0);
        sent = true;
      } else {
        // The command was not taken over by a unit, so it still belongs to this function and has
        // to be freed here.
        delete follow;
      }
    }
  }
  s.PushBool(sent);
  return SCRIPT_CONTINUE;
}

// Rates how well a hero could take over the squad, from the size e of the hero's own squad against
// n. For n = 10, e = 7 scores 97, e = 10 scores 1 and e = 12 scores 3. The score is 0 unless the
// unit is a hero, its squad has at most 50 handles and both squads have the same AI destination.
// It turns negative when n exceeds e by more than 100.
i32 SquadNatEvalAttach(TScriptStack& s, const void*) {
  const i64 n = s.Pop<i32>();
  const CVXUnit* unit = NativeQuiet<CVXUnit>(s.PopRef());
  const TVXSquad* squad = SquadPop(s);
  const TVXSquad* own = unit ? GetSquadOfWord(unit->squad) : nullptr;
  i64 score = 0;
  if (squad && own && (unit->dwFlags & MAPOBJ_HERO) && own->Units.handles.size() <= SQUAD_ATTACH_LIMIT) {
    const i64 e = static_cast<i64>(own->Units.handles.size());
    if (SquadAIDestOf(*squad) == SquadAIDestOf(*own)) score = e < n ? e - n + 100 : e - n + 1;
  }
  const i64 level = unit ? unit->GetLevel() : 0;
  // Every five levels add one more multiple: level 12 gives a factor of 3, so a score of 97
  // becomes 291.
  s.Push<i32>(ClampToI32(score * (level / 5 + 1)));
  return SCRIPT_CONTINUE;
}

i32 SquadNatLastAttacker(TScriptStack& s, const void*) {
  const TVXSquad* squad = SquadPop(s);
  const THandle attacker = squad ? squad->LastAttacker : HANDLE_NONE;
  // The stored handle can outlast the attacker, so it is resolved first and an empty reference is
  // pushed when the object is gone.
  const bool alive = attacker != HANDLE_NONE && HandleGet(attacker) != nullptr;
  s.PushRef(alive ? TScriptObjRef{attacker, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 SquadNatCenter(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  const i32 id = s.Pop<i32>();
  const TVXSquad* squad =
      id >= 1 && id <= AI_PLAYER_COUNT && index >= 0 ? GetPlayerSquad(id - 1, static_cast<u32>(index)) : nullptr;
  // 64-bit totals keep large squads from overflowing. n counts the units found, not the handles,
  // so missing units do not pull the mean.
  i64 x = 0, y = 0, n = 0;
  if (squad) {
    for (THandle handle : squad->Units.handles) {
      const CVXUnit* unit = SquadUnitAt(handle);
      if (!unit) continue;
      // A negative x means the unit has no position of its own to use, so its map position stands
      // in; otherwise the -1 would distort the mean.
      const TPoint at = unit->GetPos().x < 0 ? SquadMapPos(*unit) : unit->GetPos();
      x += at.x;
      y += at.y;
      ++n;
    }
  }
  // Units at (10, 20) and (20, 40) give (15, 30). With no unit found the division is avoided and
  // (-1, -1) returned.
  s.PushPoint(n ? TScriptPoint{static_cast<i32>(x / n), static_cast<i32>(y / n)} : TScriptPoint{-1, -1});
  return SCRIPT_CONTINUE;
}

}  // namespace

// The upper 16 bits are dropped before the word is split, so they cannot reach the player or the
// index.
TVXSquad* ScriptSquad(i32 word) {
  const u32 w = static_cast<u32>(word) & 0xFFFF;
  return GetPlayerSquad(SquadWordPlayer(w), SquadWordIndex(w));
}

// Some names are registered more than once: "Squad::SetState" with two argument lists and
// "Squad::SetCmd" with three, each with its own handler. A handler's pops must match its row's
// arguments in reverse, so change both together.
i32 RegisterSquadNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  RegisterNative(vm, &SquadNatNumSquads, "NumSquads", INT, {INT});
  RegisterNative(vm, &SquadNatGetSquad, "GetSquad", SQ, {INT, INT});
  RegisterNative(vm, &SquadNatUnitSquad, "Unit::GetSquad", SQ, {SCRIPT_TYPE_UNIT});
  RegisterNative(vm, &SquadNatPlayer, "Squad::Player", INT, {SQ});
  RegisterNative(vm, &SquadNatNo, "Squad::No", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadEvalOf>, "Squad::Eval", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadStateOf>, "Squad::State", INT, {SQ});
  RegisterNative(vm, &SquadNatSetState, "Squad::SetState", VOID, {SQ, INT});
  RegisterNative(vm, &SquadNatRead<&SquadStateTimeOf>, "Squad::StateTime", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadSizeOf>, "Squad::Size", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadSrcOf>, "Squad::SrcGAIKA", GK, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadDestOf>, "Squad::DestGAIKA", GK, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadInOf>, "Squad::GAIKAIn", GK, {SQ});
  RegisterNative(vm, &SquadNatLeader, "Squad::Leader", SCRIPT_TYPE_UNIT, {SQ});
  RegisterNative(vm, &SquadNatUnits, "Squad::Units", SCRIPT_TYPE_OBJLIST, {SQ});
  KeepFirstError(vm, vm.RegisterFunctionSig(&SquadNatSetStateFlags, "Squad::SetState",
                                            "void, Squad sq, int nState, int nSetFlags, int nClrFlags"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SquadNatClrCmd, "Squad::ClrCmd",
                                            "void, Squad sq, int nState, int nSetFlags, int nClrFlags"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SquadNatSetCmd, "Squad::SetCmd",
                                            "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd"));
  KeepFirstError(vm,
                 vm.RegisterFunctionSig(&SquadNatSetCmdPoint, "Squad::SetCmd",
                                        "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt"));
  KeepFirstError(vm,
                 vm.RegisterFunctionSig(&SquadNatSetCmdObj, "Squad::SetCmd",
                                        "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj"));
  return 0;
}

// The unit sums are nested templates: SquadSumOf turns a unit field into a squad reader, and
// SquadNatRead turns that reader into a handler.
i32 RegisterSquadOrderNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  RegisterNative(vm, &SquadNatSendTo, "Squad::SendTo", VOID, {SQ, GK, INT});
  RegisterNative(vm, &SquadNatRead<&SquadAIDestOf>, "Squad::AIDest", GK, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadOrderDestOf>, "Squad::OrderDest", GK, {SQ});
  RegisterNative(vm, &SquadNatDelOrder, "Squad::DelOrder", VOID, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadFlagsOf>, "Squad::GetFlags", INT, {SQ});
  RegisterNative(vm, &SquadNatTestFlags, "Squad::TestFlags", BOOL, {SQ, INT});
  RegisterNative(vm, &SquadNatSetFlags, "Squad::SetFlags", VOID, {SQ, INT, INT});
  RegisterNative(vm, &SquadNatLock<true>, "Squad::Lock", VOID, {SQ});
  RegisterNative(vm, &SquadNatLock<false>, "Squad::Unlock", VOID, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadLastFightOf>, "Squad::LastFightTime", INT, {SQ});
  RegisterNative(vm, &SquadNatAll<&SquadUnitInHolder>, "Squad::InHolder", BOOL, {SQ});
  RegisterNative(vm, &SquadNatPos, "Squad::pos", POINT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadSumOf<&SquadUnitHealth>>, "Squad::health", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadSumOf<&SquadUnitMaxHealth>>, "Squad::maxhealth", INT, {SQ});
  RegisterNative(vm, &SquadNatRead<&SquadSumOf<&SquadUnitFood>>, "Squad::food", INT, {SQ});
  RegisterNative(vm, &SquadNatFoodComing, "Squad::FoodComing", INT, {SQ});
  RegisterNative(vm, &SquadNatSendFoodWagon, "Squad::SendFoodWagon", BOOL, {SQ, INT, INT});
  RegisterNative(vm, &SquadNatEvalAttach, "Squad::EvalAttach", INT, {SQ, SCRIPT_TYPE_UNIT, INT});
  RegisterNative(vm, &SquadNatCount, "Squad::Count", INT, {SQ, SCRIPT_TYPE_STR});
  RegisterNative(vm, &SquadNatAll<&SquadUnitFree>, "Squad::HasFreedom", BOOL, {SQ});
  return 0;
}

i32 RegisterSquadCenterNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SquadNatCenter, "GetSquadCenter", "point, int nPlayerID, int nSquad"));
  return 0;
}

i32 RegisterSquadAttackerNative(CScriptVM& vm) {
  RegisterNative(vm, &SquadNatLastAttacker, "Squad::GetLastAttacker", SCRIPT_TYPE_OBJ, {SQ});
  return 0;
}
