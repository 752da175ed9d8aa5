// The "Query::" script functions and the global functions that take a query
// first. Each pops its arguments (the query last), answers the invalid
// result with a report when the value names no query, and otherwise acts on
// the members and drops the value's reference on the query: every call
// consumes the query it was given. The orders live in QueryNatives_Cmd.cpp.

#include "game/objects/QueryNatives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/QueryNativesKit.h"
#include "game/objects/UnitGame.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/QueryScript.h"

#include "zovm/base/SyncGuard.h"

// ------------------------------------------------------------------ the kit

CQueryArg::CQueryArg(TScriptStack& s, const char* function) : query(ScriptPopQuery(s)) {
  // The report does not stop the caller. The argument then holds null, so a function must test it
  // before using -> or rely on Members, which answers an empty list.
  if (!query) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
}

// Runs after the function's last statement, so the query stays usable while results are worked out
// and pushed. No function here may release the query itself.
CQueryArg::~CQueryArg() { ScriptReleaseQuery(query); }

std::vector<THandle> CQueryArg::Members(bool dropDead) {
  if (!query) return {};
  // Prunes the query itself, not just the copy, so the members dropped here stay gone for whoever
  // else holds the same query.
  if (dropDead) query->RemoveDead();
  const ObjList& list = query->GetList();
  return {list.handles.begin(), list.handles.end()};
}

namespace {

constexpr TScriptType QN_QUERY = SCRIPT_TYPE_QUERY;
constexpr TScriptType QN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType QN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType QN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType QN_STR = SCRIPT_TYPE_STR;
constexpr TScriptType QN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType QN_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType QN_LIST = SCRIPT_TYPE_OBJLIST;

// A member's object of kind T, null when its handle gives none of that kind.
template <class T>
T* QnMemberAs(THandle handle) {
  return ObjectCast<T>(HandleGet(handle));
}

// Null counts as dead, so the result of QnMemberAs can be passed straight in and dereferenced once
// this answers true.
bool QnIsAlive(const CVXScriptObj* object) { return !CVXScriptObj::IsDeadOrNull(object); }

// ------------------------------------------------------------- health, owner

i32 QueryErase(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::Erase");
  if (!query) return SCRIPT_CONTINUE;
  // Dead members are walked too. Buildings are passed over and stay on the map.
  for (THandle handle : query.Members(false)) {
    CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle);
    if (object && !(object->dwFlags & MAPOBJ_BUILDING)) object->Erase();
  }
  // The loop walked a copy of the handles, so the query's own list is pruned separately, once the
  // erasing is over.
  query->RemoveDead();
  return SCRIPT_CONTINUE;
}

i32 QuerySetPlayer(TScriptStack& s, const void*) {
  // Arguments come off the stack in the reverse of the registered order {query, int}. All of them
  // are popped before any check, so an early return leaves none behind.
  const i32 player = s.Pop<i32>();
  CQueryArg query(s, "Query::SetPlayer");
  if (!query) return SCRIPT_CONTINUE;
  // An owner outside the sixteen players would index past their records.
  if (player < 1 || player > 16) {
    NoOpReport("The function 'Query::SetPlayer' called with player %d (1 to 16 allowed).", player);
    return SCRIPT_CONTINUE;
  }
  for (THandle handle : query.Members(true)) {
    // Scripts count players from 1, objects from 0: player 1 is stored as 0 and player 16 as 15.
    if (CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle)) object->SetPlayer(player - 1);
  }
  return SCRIPT_CONTINUE;
}

// Answers how many members this call killed. Members already dead are skipped and not counted:
// with three members, one of them dead beforehand and two dying now, the answer is 2.
i32 QueryDamage(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  CQueryArg query(s, "Query::Damage");
  i32 died = 0;
  if (query) {
    for (THandle handle : query.Members(false)) {
      CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle);
      if (QnIsAlive(object) && object->Damage(amount)) ++died;
    }
    query->RemoveDead();
  }
  // Pushed on the path without a query as well. The function is registered as returning an int, so
  // the script expects a value whatever happened.
  s.Push<i32>(died);
  return SCRIPT_CONTINUE;
}

i32 QueryHeal(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  CQueryArg query(s, "Query::Heal");
  // A negative amount is ignored without a report; damage has its own function.
  if (!query || amount < 0) return SCRIPT_CONTINUE;
  for (THandle handle : query.Members(true)) {
    CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle);
    // Needed even though the dead were just dropped: a member may give no script object at all,
    // and then the pointer is null.
    if (!QnIsAlive(object)) continue;
    // 64 bits: health near the top of the range does not wrap.
    const i64 healed = std::min<i64>(object->maxhealth, static_cast<i64>(object->health) + amount);
    // The cap makes the narrowing fit. With health 90, maxhealth 100 and amount 25 the sum is 115
    // and 100 is set; with amount 5 it is 95.
    object->SetHealth(static_cast<i32>(healed));
  }
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------- the members

i32 QueryIsValid(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::IsValid");
  s.PushBool(query && query->IsValid());
  return SCRIPT_CONTINUE;
}

i32 QueryCount(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::count");
  // Counts handles of any kind after the dead are dropped. An invalid query gives an empty list
  // and so answers 0.
  s.Push<i32>(static_cast<i32>(query.Members(true).size()));
  return SCRIPT_CONTINUE;
}

i32 QueryIsEmpty(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::IsEmpty");
  if (query) query->RemoveDead();
  // An invalid query reads as empty and answers true, while IsValid and Contains answer false for
  // it.
  s.PushBool(!query || query->IsEmpty());
  return SCRIPT_CONTINUE;
}

i32 QueryContains(TScriptStack& s, const void*) {
  const TScriptObjRef object = s.PopRef();
  CQueryArg query(s, "Query::Contains");
  if (query) query->RemoveDead();
  // Only the handle of the reference is compared. The dead are pruned first, so a dead object is
  // not found even if it was a member before the call.
  s.PushBool(query && query->Contains(object.handle));
  return SCRIPT_CONTINUE;
}

i32 QueryGetObjList(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::GetObjList");
  // Made before the query is looked at, so the script gets an empty list for an invalid query. The
  // handles are copied: later changes to the query do not show in the list.
  ObjList* list = ScriptNewObjList();
  for (THandle handle : query.Members(true)) list->handles.push_back(handle);
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

// Shares amount among the members, the remainder to the first unit, as
// unsigned numbers. A negative amount is refused: it would hand out shares
// near the top of the range.
i32 QueryDistributeExperience(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  CQueryArg query(s, "Query::GiveExperience");
  if (!query) return SCRIPT_CONTINUE;
  if (amount < 0) {
    NoOpReport("The function 'Query::GiveExperience' called with a negative amount %d.", amount);
    return SCRIPT_CONTINUE;
  }
  const std::vector<THandle> members = query.Members(true);
  // Also guards the division below, which would otherwise divide by zero.
  if (members.empty()) return SCRIPT_CONTINUE;
  // Counts every living member, units or not. The share of a member that is no unit is given to
  // nobody.
  const u32 count = static_cast<u32>(members.size());
  const u32 share = static_cast<u32>(amount) / count;
  // For 100 among three units the share is 33 and the rest 1, so the units gain 34, 33 and 33.
  u32 rest = static_cast<u32>(amount) % count;
  for (THandle handle : members) {
    CVXUnit* unit = QnMemberAs<CVXUnit>(handle);
    if (!unit) continue;
    unit->SetExperience(static_cast<i32>(static_cast<u32>(unit->experience) + share + rest), true);
    // Cleared only once a unit has received it, so a leading member that is no unit does not
    // swallow the remainder.
    rest = 0;
  }
  return SCRIPT_CONTINUE;
}

// The member nearest by distance(object), or none; ties keep the earlier
// member and 10000000 or more never counts.
template <class TDistance>
void QnPushNearest(TScriptStack& s, const std::vector<THandle>& members, TDistance&& distance) {
  constexpr i32 FAR_AWAY = 10000000;
  THandle best = HANDLE_NONE;
  i32 bestDistance = FAR_AWAY;
  for (THandle handle : members) {
    const CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle);
    if (!object) continue;
    const i32 d = distance(*object);
    if (d < bestDistance) {
      bestDistance = d;
      best = handle;
    }
  }
  // Pushed even when nothing qualified, with HANDLE_NONE as the handle, so that each call leaves
  // exactly one reference on the stack.
  s.PushRef({best, 0});
}

// Serves both the global "NearestObj" and the method "Query::NearestObj", as the object form below
// does.
i32 QueryNearestToPoint(TScriptStack& s, const void*) {
  const TScriptPoint point = s.PopPoint();
  CQueryArg query(s, "Query::NearestObj");
  QnPushNearest(s, query.Members(true),
                [&](const CVXScriptObj& object) { return object.GetDistanceToPoint(point.x, point.y); });
  return SCRIPT_CONTINUE;
}

i32 QueryNearestToObj(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  CQueryArg query(s, "Query::NearestObj");
  if (!query) {
    // The early exits push an empty reference themselves, because the script expects an object as
    // the result.
    s.PushRef({HANDLE_NONE, 0});
    return SCRIPT_CONTINUE;
  }
  const CVXScriptObj* other = ObjectCast<CVXScriptObj>(ScriptRefObject(ref));
  if (!other) {
    NoOpReport("Parameter #1 in function 'Query::NearestObj' is uninitialized or invalid object.");
    s.PushRef({HANDLE_NONE, 0});
    return SCRIPT_CONTINUE;
  }
  // The given object is not left out: when it belongs to the query it is measured like any other
  // member.
  QnPushNearest(s, query.Members(true), [&](const CVXScriptObj& object) { return object.GetDistanceTo(*other); });
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------------ groups

i32 QueryAddToGroup(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CQueryArg query(s, "Query::AddToGroup");
  if (!query) return SCRIPT_CONTINUE;
  // Taken before the group is touched: if the group is this same query, adding to it must not
  // disturb the walk.
  const std::vector<THandle> members = query.Members(true);
  CVXGroupQuery* group = GroupNamed(name, true);
  // Returns silently, unlike RemoveFromGroup, which passes false to the lookup and reports a name
  // that gives no group.
  if (!group) return SCRIPT_CONTINUE;
  for (THandle handle : members) {
    if (CHandleObject* object = HandleGet(handle)) group->Add(object);
  }
  return SCRIPT_CONTINUE;
}

i32 QueryRemoveFromGroup(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CQueryArg query(s, "Query::RemoveFromGroup");
  if (!query) return SCRIPT_CONTINUE;
  // A copy: the group may be the query itself.
  const std::vector<THandle> members = query.Members(true);
  CVXGroupQuery* group = GroupNamed(name, false);
  if (!group) {
    NoOpReport("Could not find group named '%s' in function 'Query::RemoveFromGroup'. Check the spelling.",
               name.c_str());
    return SCRIPT_CONTINUE;
  }
  for (THandle handle : members) {
    if (CHandleObject* object = HandleGet(handle)) group->Remove(object);
  }
  return SCRIPT_CONTINUE;
}

i32 QueryRemoveFromAllGroups(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::RemoveFromAllGroups");
  if (!query) return SCRIPT_CONTINUE;
  // One copy serves all the groups. The query may itself be one of them, and its list then shrinks
  // while the loops run.
  const std::vector<THandle> members = query.Members(true);
  if (!g_pGroupRegistry) return SCRIPT_CONTINUE;
  for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) {
    for (THandle handle : members) {
      // Called without asking first whether the object belongs to the group, so Remove also meets
      // objects that are not members.
      if (CHandleObject* object = HandleGet(handle)) group->Remove(object);
    }
  }
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------- units

i32 QuerySetFood(TScriptStack& s, const void*) {
  const i32 food = s.Pop<i32>();
  CQueryArg query(s, "Query::SetFood");
  if (!query) return SCRIPT_CONTINUE;
  // Zero is accepted despite the wording of the report; only numbers below it are refused.
  if (food < 0) {
    NoOpReport("Query::SetFood: the parameter should be positive!");
    return SCRIPT_CONTINUE;
  }
  for (THandle handle : query.Members(false)) {
    if (CVXUnit* unit = QnMemberAs<CVXUnit>(handle)) {
      unit->food = food;
      // The amount is written straight to the field, so the flag has to be brought up to date
      // after every such write.
      unit->UpdateFoodFlag();
    }
  }
  return SCRIPT_CONTINUE;
}

// The holder of the current map's settlement of that name, or HANDLE_NONE
// after the report naming the function.
THandle QnSettlementHolder(const std::string& name, const char* function) {
  const THandle holder = g_PlaceSettlements->HolderOfSettlement(name);
  if (holder == HANDLE_NONE) {
    NoOpReport("Could not find settlement named '%s' in function '%s'. Check the spelling.", name.c_str(), function);
  }
  return holder;
}

i32 QueryInHolder(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CQueryArg query(s, "Query::InHolder");
  i32 count = 0;
  if (query) {
    const THandle holder = QnSettlementHolder(name, "Query::InHolder");
    // Without this test a missing settlement would match every unit that is in no holder, if such
    // units carry HANDLE_NONE.
    if (holder != HANDLE_NONE) {
      for (THandle handle : query.Members(false)) {
        const CVXUnit* unit = QnMemberAs<CVXUnit>(handle);
        if (unit && unit->holder == holder) ++count;
      }
    }
  }
  // Answers 0 for an invalid query and for an unknown settlement, each after its own report. Dead
  // members are not pruned before counting.
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

i32 QueryAddToHolder(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CQueryArg query(s, "Query::AddToHolder");
  if (!query) return SCRIPT_CONTINUE;
  const THandle holder = QnSettlementHolder(name, "Query::AddToHolder");
  if (holder == HANDLE_NONE) return SCRIPT_CONTINUE;
  for (THandle handle : query.Members(false)) {
    // The result is dropped, so a unit that does not enter does not keep the following ones from
    // trying.
    if (CVXUnit* unit = QnMemberAs<CVXUnit>(handle)) (void)unit->EnterHolder(holder, true);
  }
  return SCRIPT_CONTINUE;
}

i32 QueryGetAverageDirection(TScriptStack& s, const void*) {
  CQueryArg query(s, "Query::GetAverageDirection");
  TScriptPoint mean;
  const std::vector<THandle> members = query.Members(false);
  // An invalid query was already reported when it was popped; testing it here avoids a second
  // report for the same call.
  if (query && members.empty()) {
    NoOpReport("The function 'Query::GetAverageDirection' was called for an empty query");
  }
  // The sums are 64 bits wide, so adding many 32-bit components does not overflow.
  i64 sumX = 0;
  i64 sumY = 0;
  i64 counted = 0;
  for (THandle handle : members) {
    const CVXMapObj* object = QnMemberAs<CVXMapObj>(handle);
    if (!object) continue;
    sumX += object->GetDirection().x;
    sumY += object->GetDirection().y;
    ++counted;
  }
  // Divides by the objects actually read, not by the member count, and truncates toward zero: (10,
  // 0), (0, 10) and (0, 11) give (3, 7). When none was read, the default point is pushed.
  if (counted > 0) mean = {static_cast<i32>(sumX / counted), static_cast<i32>(sumY / counted)};
  s.PushPoint(mean);
  return SCRIPT_CONTINUE;
}

// The members of a query for the functions that refuse an empty one; none
// after the report.
std::vector<THandle> QnNonEmptyMembers(CQueryArg& query, const char* function) {
  std::vector<THandle> members = query.Members(false);
  // Only a valid query without members is reported here. An invalid one gives an empty list too,
  // so callers can loop over the result without testing the query. Dead members are kept, so a
  // query holding only those is not refused.
  if (query && members.empty()) NoOpReport("The function '%s' was called for an empty query", function);
  return members;
}

i32 QuerySetParty(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  CQueryArg query(s, "Query::SetParty");
  for (THandle handle : QnNonEmptyMembers(query, "Query::SetParty")) {
    CVXUnit* unit = QnMemberAs<CVXUnit>(handle);
    if (!unit) continue;
    if (on) {
      g_UnitGame->AddPartyUnit(*unit);
    } else {
      g_UnitGame->RemovePartyUnit(*unit);
    }
  }
  return SCRIPT_CONTINUE;
}

i32 QuerySetMessengerStatus(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  CQueryArg query(s, "Query::SetMessengerStatus");
  for (THandle handle : QnNonEmptyMembers(query, "Query::SetMessengerStatus")) {
    CVXScriptObj* object = QnMemberAs<CVXScriptObj>(handle);
    // The dead are filtered here one by one, since the list from QnNonEmptyMembers still contains
    // them.
    if (!QnIsAlive(object)) continue;
    // Both keep the cell's mask right: adding ORs it in, clearing recomputes it.
    if (on) {
      object->AddFlags(SCRIPTOBJ_MESSENGER);
    } else {
      object->ClearFlags(SCRIPTOBJ_MESSENGER);
    }
  }
  return SCRIPT_CONTINUE;
}

i32 QuerySetFeeding(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  CQueryArg query(s, "Query::SetFeeding");
  for (THandle handle : QnNonEmptyMembers(query, "Query::SetFeeding")) {
    CVXUnit* unit = QnMemberAs<CVXUnit>(handle);
    // The test also rejects members that are no units, whose pointer is null.
    if (QnIsAlive(unit)) (void)unit->SetFlag(UNITFLAG_FEEDS, on);
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each entry lists the query first and the other arguments in the order scripts pass them; the
// functions pop them in reverse. A changed signature must be matched by the pops. One name may
// appear several times with different argument types, as "NearestObj" does.
i32 RegisterQueryBindings(CScriptVM& vm) {
  constexpr TScriptType Q = QN_QUERY;
  RegisterNative(vm, QueryErase, "Query::Erase", QN_VOID, {Q});
  RegisterNative(vm, QuerySetPlayer, "Query::SetPlayer", QN_VOID, {Q, QN_INT});
  RegisterNative(vm, QueryDamage, "Query::Damage", QN_INT, {Q, QN_INT});
  RegisterNative(vm, QueryHeal, "Query::Heal", QN_VOID, {Q, QN_INT});
  RegisterNative(vm, QueryAddDefCmd, "Query::AddDefCmd", QN_VOID, {Q, QN_POINT, QN_OBJ, QN_BOOL, QN_BOOL});
  RegisterNative(vm, QueryIsValid, "Query::IsValid", QN_BOOL, {Q});
  // The left side is taken by reference because the assignment has to change the script's
  // variable, not a copy of its value.
  RegisterNative(vm, ScriptQueryAssign, "=", QN_VOID, {Q | SCRIPT_TYPE_REF, Q});
  RegisterNative(vm, QueryCount, "Query::count", QN_INT, {Q});
  RegisterNative(vm, QueryIsEmpty, "Query::IsEmpty", QN_BOOL, {Q});
  RegisterNative(vm, QueryContains, "Query::Contains", QN_BOOL, {Q, QN_OBJ});
  // The orders from the other source are registered in the middle of the list. Moving this call
  // changes the order in which scripts see the functions.
  RegisterQueryOrders(vm);
  RegisterNative(vm, QueryGetObjList, "Query::GetObjList", QN_LIST, {Q});
  // Reports from this function carry the name "Query::GiveExperience", which is the text to search
  // for when tracing one.
  RegisterNative(vm, QueryDistributeExperience, "DistributeExperience", QN_VOID, {Q, QN_INT});
  RegisterQueryAreaOrders(vm);
  RegisterNative(vm, QueryNearestToPoint, "NearestObj", QN_OBJ, {Q, QN_POINT});
  RegisterNative(vm, QueryNearestToObj, "NearestObj", QN_OBJ, {Q, QN_OBJ});
  RegisterNative(vm, QueryNearestToPoint, "Query::NearestObj", QN_OBJ, {Q, QN_POINT});
  RegisterNative(vm, QueryNearestToObj, "Query::NearestObj", QN_OBJ, {Q, QN_OBJ});
  RegisterNative(vm, QueryAddToGroup, "Query::AddToGroup", QN_VOID, {Q, QN_STR});
  RegisterNative(vm, QueryRemoveFromGroup, "Query::RemoveFromGroup", QN_VOID, {Q, QN_STR});
  RegisterNative(vm, QueryRemoveFromAllGroups, "Query::RemoveFromAllGroups", QN_VOID, {Q});
  RegisterNative(vm, QueryFace, "Query::Face", QN_VOID, {Q, QN_POINT});
  RegisterNative(vm, QuerySetFood, "Query::SetFood", QN_VOID, {Q, QN_INT});
  RegisterNative(vm, QueryInHolder, "Query::InHolder", QN_INT, {Q, QN_STR});
  RegisterNative(vm, QueryAddToHolder, "Query::AddToHolder", QN_VOID, {Q, QN_STR});
  RegisterNative(vm, QueryGetAverageDirection, "Query::GetAverageDirection", QN_POINT, {Q});
  RegisterNative(vm, QuerySetParty, "Query::SetParty", QN_VOID, {Q, QN_BOOL});
  RegisterNative(vm, QuerySetMessengerStatus, "Query::SetMessengerStatus", QN_VOID, {Q, QN_BOOL});
  RegisterNative(vm, QuerySetFeeding, "Query::SetFeeding", QN_VOID, {Q, QN_BOOL});
  return 0;
}
