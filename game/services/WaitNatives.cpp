/*
 * Implements the script functions that wait for something to come true. Each is a latent call: it
 * tests its condition and either completes with a bool or sleeps, to be run again from the top on
 * the same stack frame. Nothing is kept in C++ between runs, so the remaining timeout is written
 * back into its own argument. A handler describes its arguments to CWaitFrame, reads them, tests,
 * and ends in Complete or NotYet; EndConvSetup alone returns its codes itself. The conversation
 * waits meet through the shared talk list, keyed by a pair of handles.
 */
#include "game/services/WaitNatives.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/QueryHooks.h"
#include "game/queries/QueryScript.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/services/NotesManager.h"
#include "game/services/WaitObjects.h"

#include "zovm/base/SyncGuard.h"

namespace {

// OBJ and REF have the same size and are popped alike; REF marks an argument the call writes its
// answer through.
enum class EArg : u8 { QUERY, OBJ, REF, STR, INT };

constexpr u32 ArgSize(EArg kind) {
  switch (kind) {
    case EArg::QUERY: return SCRIPT_QUERY_SIZE;
    case EArg::OBJ:
    case EArg::REF: return SCRIPT_REF_SIZE;
    case EArg::STR: return SCRIPT_LINKED_SIZE;
    case EArg::INT: return 4;
  }
  return 0;
}

// The longest list, that of WaitConvRequest over queries, has five. Raise this before adding a
// longer one, since the constructor copies without checking.
constexpr u32 MAX_WAIT_ARGS = 5;
constexpr const char* IDLE_METHOD = "idle";
constexpr const char* STANDSTILL_METHOD = "standstill";

// A latent call's frame as it lies on the stack: the arguments (the last
// highest), the state bytes, the first-call flag on top. Read in place; the
// call leaves it whole when it sleeps and takes it off when it completes.
class CWaitFrame {
 public:
  // Walks down from the top of the stack: flag byte, state bytes, then the arguments from last to
  // first. For a query and an int without state, the int lies at sp - 5 and the query directly
  // below it. Kinds and state size must match the registered signature, or the addresses point
  // into the wrong arguments.
  CWaitFrame(TScriptStack& stack, u32 stateSize, std::initializer_list<EArg> argKinds)
      : s(stack), stateBytes(stateSize), count(static_cast<u32>(argKinds.size())) {
    std::copy(argKinds.begin(), argKinds.end(), kinds);
    u8* at = s.sp - 1 - stateBytes;
    for (u32 i = count; i > 0; --i) {
      at -= ArgSize(kinds[i - 1]);
      args[i - 1] = at;
    }
  }

  bool First() const { return s.sp[-1] != 0; }
  u8* State() const { return s.sp - 1 - stateBytes; }

  i32 Int(u32 i) const {
    // Copied byte by byte because the one-byte flag and the packed arguments leave no promise of
    // alignment.
    i32 value = 0;
    std::memcpy(&value, args[i], 4);
    return value;
  }
  void SetInt(u32 i, i32 value) { std::memcpy(args[i], &value, 4); }
  // May be null; the handlers take that as a reason to complete.
  CVXAQuery* Query(u32 i) const { return TScriptQuery::Read(args[i]).Resolve(); }
  TScriptObjRef Obj(u32 i) const { return ScriptRefRead(args[i]); }
  // Null for the null string.
  const TScriptStr* Str(u32 i) const {
    u32 index = 0;
    std::memcpy(&index, args[i], 4);
    return ScriptStrFromIndex(index);
  }

  // Takes the call off the stack (releasing its destructible arguments) and
  // pushes a bool result unless the function is void.
  i32 Complete(bool result, bool pushResult = true) {
    // Flag and state lie above the arguments and go first; the arguments then follow from last to
    // first. After this the addresses in args are stale, so whatever a handler still needs from
    // them must be read or written before.
    s.sp -= stateBytes + 1;
    for (u32 i = count; i > 0; --i) {
      switch (kinds[i - 1]) {
        case EArg::QUERY: ScriptReleaseQuery(ScriptPopQuery(s)); break;
        case EArg::STR: ScriptStrRelease(s.PopStr()); break;
        case EArg::OBJ:
        case EArg::REF: (void)s.PopRef(); break;
        case EArg::INT: (void)s.Pop<i32>(); break;
      }
    }
    if (pushResult) s.PushBool(result);
    return SCRIPT_CONTINUE;
  }

  // The time travels through the global and the return code asks for another run; the frame stays
  // on the stack untouched.
  static i32 Sleep(i32 time) {
    *g_ScriptSleepOut = time;
    return SCRIPT_LATENT_WAIT;
  }

  // After a test that failed: sleeps the interval, counting the timeout
  // argument down, or completes with false once it has run out. onTimeout
  // runs just before that completion.
  template <class TOnTimeout>
  i32 NotYet(u32 timeoutArg, i32 interval, TOnTimeout onTimeout) {
    const i32 left = Int(timeoutArg);
    // A negative timeout waits without end and is never counted down.
    if (left < 0) return Sleep(interval);
    // With a timeout of 250 and an interval of 100 the call sleeps 100, 100 and 50. The condition
    // is then tested once more, and only with 0 left does the call complete with false. A timeout
    // of 0 means a single test.
    const i32 step = std::min(interval, left);
    SetInt(timeoutArg, left - step);
    if (step > 0) return Sleep(step);
    // Must run before Complete, because the callbacks still read the frame's references.
    onTimeout();
    return Complete(false);
  }
  i32 NotYet(u32 timeoutArg, i32 interval) {
    return NotYet(timeoutArg, interval, [] {});
  }

 private:
  TScriptStack& s;
  u32 stateBytes;
  u32 count;
  EArg kinds[MAX_WAIT_ARGS] = {};
  u8* args[MAX_WAIT_ARGS] = {};
};

u32 GameNow() {
  const ThreadManager* manager = QuerySyncManager();
  return manager ? manager->CurrentTime : 0;
}

// Signed 64-bit arithmetic: a refresh due at 500 when the time is 700 gives -200 instead of
// wrapping to a huge wait.
i64 UntilRefresh(CVXAQuery& query) { return i64{query.GetNextRefresh()} - i64{GameNow()}; }

i32 QueryInterval(CVXAQuery& query) {
  // Sleeps until the query is next due. An overdue refresh is raised to the minimum interval, and
  // the upper bound keeps the cast in range.
  return static_cast<i32>(std::clamp<i64>(UntilRefresh(query), WAIT_QUERY_MIN_INTERVAL, INT32_MAX));
}

i32 TwoQueryInterval(CVXAQuery& a, CVXAQuery& b) {
  // A change in either query can bring the condition about, so the earlier refresh decides.
  const i64 t = std::min(UntilRefresh(a), UntilRefresh(b));
  return t > WAIT_QUERY_MIN_INTERVAL ? static_cast<i32>(std::min<i64>(t, INT32_MAX)) : WAIT_QUERY_MIN_INTERVAL;
}

// The members of a query's result now (a copy: reading objects may refresh
// other queries).
std::vector<THandle> Members(CVXAQuery& query) {
  const ObjList& list = query.GetList();
  return {list.handles.begin(), list.handles.end()};
}

std::string Text(const TScriptStr* str) { return std::string(ScriptStrText(str), ScriptStrLength(str)); }

// A negative max means no upper end: 7 lies in the range 5 to -1. A negative min has no such
// meaning.
bool InRange(i64 value, i32 min, i32 max) { return value >= min && (max < 0 || value <= max); }

// ---- conditions

bool AllIdle(CVXAQuery& q) {
  const std::vector<THandle> members = Members(q);
  // An empty result is not idle, so the call keeps waiting for members to appear.
  if (members.empty()) return false;
  for (THandle member : members) {
    CHandleObject* object = HandleGet(member);
    // Objects that are gone are passed over; a result made up only of such handles counts as idle.
    if (!object) continue;
    const std::string command = g_WaitObjects->CurrentCommand(object);
    // Both commands count as idle here, while IdleUnitsInArea accepts only "idle".
    if (command != IDLE_METHOD && command != STANDSTILL_METHOD) return false;
  }
  return true;
}

// The health percentage of the existing objects of a result; 100 when their
// health is whole, and also when their maximum health adds up to nothing.
i64 HealthPercent(CVXAQuery& q) {
  i64 health = 0;
  i64 maxHealth = 0;
  for (THandle member : Members(q)) {
    CHandleObject* object = HandleGet(member);
    i32 h = 0, m = 0;
    // Objects that give no health are left out of both sums, so they do not pull the percentage
    // down.
    if (!object || !g_WaitObjects->GetHealth(object, h, m)) continue;
    health += h;
    maxHealth += m;
  }
  // Also the answer for a result without objects, where both sums are 0.
  if (health == maxHealth || maxHealth == 0) return 100;
  // A share of the totals, not a mean of percentages: 50 of 100 and 300 of 300 give 350 of 400, so
  // 87. Rounding down keeps 199 of 200 at 99, which leaves 100 for full health.
  return health * 100 / maxHealth;
}

bool HaveCommon(CVXAQuery& a, CVXAQuery& b) {
  for (THandle member : Members(a)) {
    if (b.Contains(member)) return true;
  }
  return false;
}

bool UnitsInArea(CVXAQuery& q, CHandleObject& area) {
  const std::vector<THandle> members = Members(q);
  if (members.empty()) return false;
  for (THandle member : members) {
    CHandleObject* object = HandleGet(member);
    // Only units have to be inside; a result holding nothing but buildings therefore passes.
    if (!object || (QueryGetFlags(object) & OBJFLAG_UNIT) == 0) continue;
    if (!g_WaitObjects->AreaHolds(&area, object)) return false;
  }
  return true;
}

// Anything in the area that is not an idle unit (a building, say) keeps the
// call waiting.
bool IdleUnitsInArea(CVXAQuery& q, CHandleObject& area) {
  bool any = false;
  for (THandle member : Members(q)) {
    CHandleObject* object = HandleGet(member);
    // Members outside the area are ignored, unlike in UnitsInArea: one idle unit inside is enough,
    // whatever those outside are doing.
    if (!object || !g_WaitObjects->AreaHolds(&area, object)) continue;
    any = true;
    if ((QueryGetFlags(object) & OBJFLAG_UNIT) == 0) return false;
    if (g_WaitObjects->CurrentCommand(object) != IDLE_METHOD) return false;
  }
  // With nobody inside the call goes on waiting.
  return any;
}

// ---- the functions over one query: q first, the timeout last

template <bool (*TEST)(CVXAQuery&)>
i32 WaitOnQuery(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::INT});
  CVXAQuery* q = f.Query(0);
  // A missing query completes with true, which the script cannot tell from a condition that was
  // met.
  if (!q || TEST(*q)) return f.Complete(true);
  return f.NotYet(1, QueryInterval(*q));
}

bool IsEmptyQuery(CVXAQuery& q) { return q.IsEmpty(); }
bool IsNonEmptyQuery(CVXAQuery& q) { return !q.IsEmpty(); }

i32 WaitObjInQuery(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::OBJ, EArg::QUERY, EArg::INT});
  CVXAQuery* q = f.Query(1);
  // Compares the handle alone; the object itself is not looked up.
  if (!q || q->Contains(f.Obj(0).handle)) return f.Complete(true);
  return f.NotYet(2, QueryInterval(*q));
}

i32 WaitQueryCountBetween(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::INT, EArg::INT, EArg::INT});
  CVXAQuery* q = f.Query(0);
  if (!q || InRange(static_cast<i64>(q->GetList().handles.size()), f.Int(1), f.Int(2))) return f.Complete(true);
  return f.NotYet(3, QueryInterval(*q));
}

i32 WaitHealthBetween(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::INT, EArg::INT, EArg::INT});
  CVXAQuery* q = f.Query(0);
  if (!q) return f.Complete(true);
  const i64 percent = HealthPercent(*q);
  // Plain bounds rather than InRange, so a negative max is not an open end here.
  if (percent >= f.Int(1) && percent <= f.Int(2)) return f.Complete(true);
  return f.NotYet(3, QueryInterval(*q));
}

i32 WaitCommonObjects(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::QUERY, EArg::INT});
  CVXAQuery* a = f.Query(0);
  CVXAQuery* b = f.Query(1);
  if (!a || !b || HaveCommon(*a, *b)) return f.Complete(true);
  return f.NotYet(2, TwoQueryInterval(*a, *b));
}

// The state: the settlement's place in the map's list, found at the first call.
i32 WaitSettlementCapture(TScriptStack& s, const void*) {
  constexpr u32 stateBytes = 4;
  // The size must equal the 4 state bytes in the registration table.
  CWaitFrame f(s, stateBytes, {EArg::STR, EArg::INT, EArg::INT});
  i32 index = 0;
  if (f.First()) {
    const i32 count = g_WaitObjects->SettlementCount();
    // The count serves as the "not found" mark: it fails the bounds test below, and the call
    // completes with true.
    index = count;
    const std::string wanted = Text(f.Str(0));
    for (i32 i = 0; i < count; ++i) {
      std::string name;
      i32 owner = -1;
      if (g_WaitObjects->GetSettlement(i, name, owner) && name == wanted) {
        index = i;
        break;
      }
    }
    // Kept in the frame across sleeps, so later runs skip the search by name.
    std::memcpy(f.State(), &index, 4);
  }
  std::memcpy(&index, f.State(), 4);
  std::string name;
  i32 owner = -1;
  if (index < 0 || index >= g_WaitObjects->SettlementCount() || !g_WaitObjects->GetSettlement(index, name, owner)) {
    return f.Complete(true);
  }
  // Scripts number players from 1 and owners count from 0, so player 3 waits for owner 2 and
  // player 0 for owner -1. Widening first keeps the subtraction from overflowing at the smallest
  // int.
  if (owner == static_cast<i64>(f.Int(1)) - 1) return f.Complete(true);
  return f.NotYet(2, WAIT_SETTLEMENT_INTERVAL);
}

i32 WaitEnvStringEqual(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::STR, EArg::STR, EArg::INT});
  const TScriptStr* key = f.Str(0);
  const TScriptStr* value = f.Str(1);
  // A null key or value, or an empty key, leaves nothing to compare and completes with true.
  if (!key || !value || ScriptStrLength(key) == 0) return f.Complete(true);
  const std::string now = g_Environment ? g_Environment->ReadStringS(Text(key)) : std::string();
  if (now == Text(value)) return f.Complete(true);
  return f.NotYet(2, WAIT_ENV_INTERVAL);
}

i32 WaitEnvIntBetween(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::STR, EArg::INT, EArg::INT, EArg::INT});
  const TScriptStr* key = f.Str(0);
  if (!key) return f.Complete(true);
  // Without an environment the value reads as 0, so a range that includes 0 completes at once.
  const i32 value = g_Environment ? g_Environment->ReadIntS(Text(key)) : 0;
  if (InRange(value, f.Int(1), f.Int(2))) return f.Complete(true);
  return f.NotYet(3, WAIT_ENV_INTERVAL);
}

template <bool PRESENT>
i32 WaitNote(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::STR, EArg::INT});
  const TScriptStr* note = f.Str(0);
  if (!note || ScriptStrLength(note) == 0) return f.Complete(true);
  // One comparison serves both functions: with PRESENT true a found definition completes the call,
  // with false a missing one does.
  if ((FindNoteDefinition(Text(note)) != nullptr) == PRESENT) return f.Complete(true);
  return f.NotYet(1, WAIT_NOTE_INTERVAL);
}

// Asks the talk list for a met pair; removes it when met.
bool CollectTalk(THandle sources, THandle targets, THandle& source, THandle& target) {
  // Only state 1 counts as met; otherwise the pair stays listed for the next run. The list fills
  // in source and target, and the pair's own handles remain the key.
  if (!g_TalkWaitList || g_TalkWaitList->GetState(&sources, &targets, &source, &target) != 1) return false;
  (void)g_TalkWaitList->Remove(&sources, &targets);
  return true;
}

void WriteObj(const TScriptObjRef& ref, THandle handle) {
  // A reference that yields no plain address is left unwritten.
  if (u8* at = ScriptRefPlainAddress(ref, SCRIPT_REF_SIZE)) ScriptRefWrite(at, TScriptObjRef{handle, 0});
}

// Query sources, Query targets, int timeout, Obj& source, Obj& target.
i32 WaitConvRequestQueries(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::QUERY, EArg::INT, EArg::REF, EArg::REF});
  CVXAQuery* sources = f.Query(0);
  CVXAQuery* targets = f.Query(1);
  if (!sources || !targets) return f.Complete(true);
  // The pair is keyed by the handles of the two queries, not of their members; the members that
  // met come back separately.
  const THandle pairSource = sources->handle;
  const THandle pairTarget = targets->handle;
  // Added on the first run only; each later run would add the pair again.
  if (f.First() && g_TalkWaitList) g_TalkWaitList->Add(&pairSource, &pairTarget);
  // The sides' members as of this tick: the interface (the talk cursor, the
  // talkers' marks) reads what the queries last computed.
  (void)sources->GetList();
  (void)targets->GetList();
  THandle source = HANDLE_NONE;
  THandle target = HANDLE_NONE;
  if (CollectTalk(pairSource, pairTarget, source, target)) {
    // Written before Complete, which pops the references.
    WriteObj(f.Obj(3), source);
    WriteObj(f.Obj(4), target);
    return f.Complete(true);
  }
  // On a timeout the pair leaves the list and both references are set to no object, so the script
  // does not read old values.
  return f.NotYet(2, WAIT_CONV_INTERVAL, [&] {
    if (g_TalkWaitList) (void)g_TalkWaitList->Remove(&pairSource, &pairTarget);
    WriteObj(f.Obj(3), HANDLE_NONE);
    WriteObj(f.Obj(4), HANDLE_NONE);
  });
}

// Obj source, Obj target, int timeout: an invalid object only waits out the
// timeout.
i32 WaitConvRequestObjects(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::OBJ, EArg::OBJ, EArg::INT});
  const TScriptObjRef sourceRef = f.Obj(0);
  const TScriptObjRef targetRef = f.Obj(1);
  const bool valid = ScriptRefObject(sourceRef) && ScriptRefObject(targetRef);
  // The pair is the two objects themselves, so the source and target that CollectTalk fills in are
  // not passed on: the script already knows both.
  const THandle pairSource = sourceRef.handle;
  const THandle pairTarget = targetRef.handle;
  if (valid) {
    if (f.First() && g_TalkWaitList) g_TalkWaitList->Add(&pairSource, &pairTarget);
    THandle source = HANDLE_NONE;
    THandle target = HANDLE_NONE;
    if (CollectTalk(pairSource, pairTarget, source, target)) return f.Complete(true);
  }
  return f.NotYet(2, WAIT_CONV_INTERVAL, [&] {
    if (valid && g_TalkWaitList) (void)g_TalkWaitList->Remove(&pairSource, &pairTarget);
  });
}

template <bool (*TEST)(CVXAQuery&, CHandleObject&)>
i32 WaitInArea(TScriptStack& s, const void*) {
  CWaitFrame f(s, 0, {EArg::QUERY, EArg::STR, EArg::INT});
  CVXAQuery* q = f.Query(0);
  const TScriptStr* name = f.Str(1);
  // Looked up by name on each run. A null name or an area that does not exist, or no longer does,
  // completes the call with true, like a missing query.
  CHandleObject* area = name ? HandleGet(g_WaitObjects->FindArea(Text(name))) : nullptr;
  if (!q || !area || TEST(*q, *area)) return f.Complete(true);
  return f.NotYet(2, WAIT_AREA_INTERVAL);
}

// Obj source, Obj target: the source's script reports its arrival and ends
// once the waiting script has collected the pair.
i32 EndConvSetup(TScriptStack& s, const void*) {
  // Used for reading only: no path pops the arguments, since the call ends in SCRIPT_STOP instead
  // of going back to the script.
  CWaitFrame f(s, 0, {EArg::OBJ, EArg::OBJ});
  *g_ScriptSleepOut = END_CONV_SETUP_INTERVAL;
  const THandle source = f.Obj(0).handle;
  const THandle target = f.Obj(1).handle;
  if (!g_TalkWaitList) return SCRIPT_STOP;
  // The arrival is reported once. A non-zero answer sleeps; otherwise the pair is checked straight
  // away, as on each later run.
  if (f.First() && g_TalkWaitList->Arrive(&source, &target)) return SCRIPT_LATENT_WAIT;
  // An answer of 0 means the pair is not free yet, so the script sleeps again.
  return g_TalkWaitList->IsPairFree(&source, &target) == 0 ? SCRIPT_LATENT_WAIT : SCRIPT_STOP;
}

}  // namespace

i32 RegisterWaitBindings(CScriptVM& vm) {
  struct TWaitFunction {
    TScriptHandler handler;
    const char* name;
    // Must equal the size the handler gives to CWaitFrame; a difference would shift the address of
    // each argument.
    u16 stateBytes;
    const char* signature;
  };
  // The argument order in a signature must match the kinds listed in its handler.
  // "WaitConvRequest" appears twice, for queries and for objects, and the signatures tell them
  // apart.
  const TWaitFunction functions[] = {
      {&WaitOnQuery<&AllIdle>, "WaitIdle", 0, "bool, Query q, int timeout"},
      {&WaitObjInQuery, "WaitObjInQuery", 0, "bool, Obj obj, Query q, int timeout"},
      {&WaitQueryCountBetween, "WaitQueryCountBetween", 0, "bool, Query q, int min, int max, int timeout"},
      {&WaitCommonObjects, "WaitCommonObjects", 0, "bool, Query a, Query b, int timeout"},
      {&WaitHealthBetween, "WaitHealthBetween", 0, "bool, Query q, int min, int max, int timeout"},
      {&WaitSettlementCapture, "WaitSettlementCapture", 4, "bool, str settlement, int player, int timeout"},
      {&ScriptReadsCurrent<&WaitEnvStringEqual>, "WaitEnvStringEqual", 0, "bool, str key, str value, int timeout"},
      {&ScriptReadsCurrent<&WaitEnvIntBetween>, "WaitEnvIntBetween", 0, "bool, str key, int min, int max, int timeout"},
      {&WaitNote<true>, "WaitAddNote", 0, "bool, str note, int timeout"},
      {&WaitNote<false>, "WaitRemoveNote", 0, "bool, str note, int timeout"},
      {&WaitConvRequestQueries, "WaitConvRequest", 0,
       "bool, Query sources, Query targets, int timeout, Obj* source, Obj* target"},
      {&WaitInArea<&UnitsInArea>, "WaitUnitsInArea", 0, "bool, Query q, str area, int timeout"},
      {&WaitInArea<&IdleUnitsInArea>, "WaitIdleUnitsInArea", 0, "bool, Query q, str area, int timeout"},
      {&WaitOnQuery<&IsEmptyQuery>, "WaitEmptyQuery", 0, "bool, Query q, int timeout"},
      {&WaitOnQuery<&IsNonEmptyQuery>, "WaitNonEmptyQuery", 0, "bool, Query q, int timeout"},
      {&WaitConvRequestObjects, "WaitConvRequest", 0, "bool, Obj source, Obj target, int timeout"},
      {&EndConvSetup, "EndConvSetup", 0, "void, Obj source, Obj target"},
  };
  for (const TWaitFunction& fn : functions) {
    KeepFirstError(vm, vm.RegisterLatentFunctionSig(fn.handler, fn.name, fn.stateBytes, fn.signature));
  }
  return 0;
}
